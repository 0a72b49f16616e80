/*
 * Answers the status command with one compact JSON object about the launcher, the installed game,
 * the data folder and Steam. The keys are ordered_json, so clients receive them in the order they
 * are set below. Every value is looked up afresh on each call.
 */
#include "app/app.hpp"
#include "commands/app_version.hpp"
#include "commands/commands.hpp"
#include "commands/game_runs.hpp"
#include "common/json_text.hpp"
#include "common/path_text.hpp"
#include "install/paths.hpp"
#include "install/state.hpp"
#include "platform/steam_deck.hpp"
#include "release/feed.hpp"
#include "release/manifest.hpp"
#include "steam/steam_status.hpp"

#include <filesystem>

namespace orvane {

CommandResult status(AppHandle&, App& app) {
    // The error code absorbs filesystem errors, so an unreadable path reports gameInstalled false
    // instead of throwing.
    std::error_code ec;
    nlohmann::ordered_json out;
    out["launcherVersion"] = app_version_string();
    out["platform"] = PLATFORM;
    // With no saved version the value is JSON null, not a string.
    out["installedVersion"] = json_or_null(load_state().installed_version);
    out["gameInstalled"] = std::filesystem::is_regular_file(game_executable_path(), ec);
    out["gameRunning"] = game_runs(app);
    out["dataDir"] = path_display(data_dir());
    out["siteUrl"] = site_url();
    out["installKind"] = INSTALL_KIND;
    out["steamDeck"] = is_steam_deck();
    out["autoplay"] = app.autoplay;
    const SteamStatus steam = steam_status();
    out["steam"] = {{"available", steam.available}, {"added", steam.added}};
    return compact_json(out);
}

}  // namespace orvane
