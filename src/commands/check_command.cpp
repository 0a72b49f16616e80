/*
 * Answers the check command. It fetches the latest release manifest, compares it with the saved
 * state and the executable on disk, and reports as JSON whether a build for this platform exists
 * and whether a newer game or launcher is out. The manifest is then cached in the app for the
 * download commands.
 */
#include "app/app.hpp"
#include "commands/app_version.hpp"
#include "commands/commands.hpp"
#include "common/json_text.hpp"
#include "install/paths.hpp"
#include "install/state.hpp"
#include "release/feed.hpp"
#include "release/version.hpp"

#include <filesystem>

namespace orvane {

CommandResult check(AppHandle&, App& app) {
    auto manifest = fetch_latest_release(app.client);
    if (!manifest) return std::unexpected(manifest.error());
    const State state = load_state();
    const Artifact* game = find_platform_artifact(*manifest);
    std::error_code ec;
    const bool executable_present = std::filesystem::is_regular_file(game_executable_path(), ec);
    // An update is offered only when a build for this platform exists, and then when the
    // executable is missing, when no version is recorded, or when the manifest's version is newer
    // than the recorded one.
    const bool update_available =
        game && (!executable_present || !state.installed_version ||
                 is_newer_version(manifest->version, *state.installed_version));
    std::optional<std::string> launcher_update;
    if (manifest->launcher && is_newer_version(manifest->launcher->version, app_version_string()))
        launcher_update = manifest->launcher->version;

    nlohmann::ordered_json out;
    out["latestVersion"] = manifest->version;
    out["publishedAt"] = json_or_null(manifest->published_at);
    out["downloadSize"] = game ? nlohmann::ordered_json(game->size) : nlohmann::ordered_json(nullptr);
    out["gameAvailable"] = game != nullptr;
    out["updateAvailable"] = update_available;
    out["launcherUpdate"] = json_or_null(launcher_update);
    std::string answer = compact_json(out);

    // Cached before the answer leaves, so an install started on it acts on this manifest.
    app.set_latest_release(std::make_shared<const Manifest>(std::move(*manifest)));
    return answer;
}

}  // namespace orvane
