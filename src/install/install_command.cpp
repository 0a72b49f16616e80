/*
 * Runs the install command. It holds the download flag and the data-folder lock, fetches the
 * latest release, picks this platform's artifact, downloads and verifies it, then unpacks and
 * swaps it in on a blocking task. Last it records the version in state.json and clears the
 * downloads folder. Every failure returns its text as the command's error; success returns the
 * installed version as compact JSON.
 */
#include "app/app.hpp"
#include "app/commands.hpp"
#include "common/json_text.hpp"
#include "install/clear_downloads.hpp"
#include "install/data_lock.hpp"
#include "install/download.hpp"
#include "install/install_archive.hpp"
#include "install/progress.hpp"
#include "install/state.hpp"

namespace orvane {

CommandResult install(AppHandle& handle, App& app) {
    auto guard = begin_download(app.downloading);
    if (!guard) return std::unexpected(guard.error());
    // The flag keeps out this launcher's other commands, the lock every other launcher.
    auto lock = lock_data_folder();
    if (!lock) return std::unexpected(lock.error());
    // Checked only while both guards are held, so the flag cannot change under an install started
    // here.
    if (app.game_running.load()) return std::unexpected("Close the game before updating it");
    auto manifest = latest_release_or_error(app);
    if (!manifest) return std::unexpected(manifest.error());
    const Artifact* found = find_platform_artifact(*manifest);
    if (!found) return std::unexpected("There's no build for this platform yet");
    const Artifact artifact = *found;

    ProgressReporter reporter = WindowReporter{&handle};
    auto archive = download_artifact(app.client, artifact, reporter);
    if (!archive) return std::unexpected(archive.error());

    (void)emit_progress(handle, Progress{"extract", 0, 0});

    auto unpacked = run_blocking_task(handle, [&] { return install_archive(*archive); });
    if (!unpacked) return std::unexpected(unpacked.error());

    // Saved only after the swap succeeded, so state.json names this version only once its build
    // stands in "game".
    if (auto saved = save_state(State{manifest->version, artifact.file}); !saved) return std::unexpected(saved.error());
    // Runs after the state is saved; the verified archive is no longer needed.
    clear_downloads();
    return compact_json(nlohmann::ordered_json(manifest->version));
}

}  // namespace orvane
