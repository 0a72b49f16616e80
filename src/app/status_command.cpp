/*
 * Builds the answer to the page's status command. It reads the saved install state, the launcher
 * version, whether the game's executable is a regular file, the running flag, the data folder, the
 * site URL, the Steam Deck and autoplay flags and the Steam status. It writes them as one compact
 * JSON object whose keys keep the order they were set in.
 */
#include "app/app.hpp"
#include "app/app_version.hpp"
#include "app/commands.hpp"
#include "app/steam_deck.hpp"
#include "common/json_text.hpp"
#include "install/paths.hpp"
#include "install/state.hpp"
#include "release/feed.hpp"
#include "release/manifest.hpp"
#include "steam/steam_status.hpp"

#include <filesystem>

namespace orvane {

// Nests the two Steam flags under one key, e.g. {"steam":{"available":true,"added":false}}.
void write_steam_status(nlohmann::ordered_json& out, const SteamStatus& steam) {
    out["steam"] = {{"available", steam.available}, {"added", steam.added}};
}

CommandResult status(AppHandle&, App& app) {
    const State state = load_state();
    const std::string version = app_version_string();
    std::error_code ec;
    // A filesystem error only makes this false; the error code is never looked at, so status does
    // not fail on it.
    const bool game_installed = std::filesystem::is_regular_file(game_executable_path(), ec);
    const bool running = app.game_running.load();
    const std::string dir = path_display(data_dir());
    const std::string site = site_url();
    const bool deck = is_steam_deck();
    const bool autoplay = app.autoplay;
    const SteamStatus steam = steam_status();

    nlohmann::ordered_json out;
    out["launcherVersion"] = version;
    out["platform"] = PLATFORM;
    out["installedVersion"] = json_or_null(state.installed_version);
    out["gameInstalled"] = game_installed;
    out["gameRunning"] = running;
    out["dataDir"] = dir;
    out["siteUrl"] = site;
    out["installKind"] = INSTALL_KIND;
    out["steamDeck"] = deck;
    out["autoplay"] = autoplay;
    write_steam_status(out, steam);
    return compact_json(out);
}

}  // namespace orvane
