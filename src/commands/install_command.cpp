/*
 * Installs the build named in the cached manifest. It claims the download flag, and refuses while
 * any game runs or before a check has cached a release. It then takes the data folder lock and
 * runs update_game, sending progress to the window and running the unpack step as a blocking task.
 * It answers the installed version as a JSON string.
 */
#include "app/app.hpp"
#include "commands/commands.hpp"
#include "commands/game_runs.hpp"
#include "commands/latest_release.hpp"
#include "commands/progress_report.hpp"
#include "commands/update_game.hpp"
#include "common/json_text.hpp"
#include "install/data_lock.hpp"

namespace orvane {

CommandResult install(AppHandle& handle, App& app) {
    auto guard = begin_download(app.downloading);
    if (!guard) return std::unexpected(guard.error());
    if (game_runs(app)) return std::unexpected("Close the game before updating it");
    auto manifest = latest_release_or_error(app);
    if (!manifest) return std::unexpected(manifest.error());
    const Artifact* found = find_platform_artifact(*manifest);
    if (!found) return std::unexpected("There's no build for this platform yet");
    const Artifact artifact = *found;
    // The flag keeps out this launcher's other commands, the lock every other launcher; it is
    // held from the download to the clean-up.
    auto lock = lock_data_folder();
    if (!lock) return std::unexpected(lock.error());

    const UpdateFront window{
        .report = report_progress_to_window(handle),
        .run_unpack =
            [&handle](const UnpackStep& unpack) {
                (void)emit_progress(handle, Progress{"extract", 0, 0});
                return run_blocking_task(handle, unpack);
            },
    };
    if (auto updated = update_game(app.client, *manifest, artifact, window); !updated)
        return std::unexpected(updated.error());
    return compact_json(nlohmann::ordered_json(manifest->version));
}

}  // namespace orvane
