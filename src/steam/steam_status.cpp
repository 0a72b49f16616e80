/*
 * Reports whether Steam is usable here and whether this launcher's shortcut is in its library. It
 * finds Steam's install folder and the launcher's own file. From that file it derives the
 * shortcut's executable text and app id, then looks for a matching entry in each account's
 * shortcuts.vdf. If the folder or the file is missing, the default status is returned with both
 * flags false.
 */
#include "steam/steam_status.hpp"

#include "platform/env.hpp"
#include "steam/shortcut.hpp"
#include "steam/steam_locate.hpp"

namespace orvane {
namespace {

bool shortcut_in_every_account(const std::vector<std::filesystem::path>& accounts, std::string_view exe_text,
                               std::uint32_t app_id) {
    // With no accounts there is no library to be in, so the answer is false rather than vacuously
    // true.
    if (accounts.empty()) return false;
    for (const auto& account : accounts) {
        auto root = read_shortcuts_file(account / "config/shortcuts.vdf");
        // The answer is false for the whole machine if any one account has an unreadable file, a
        // missing or non-map "shortcuts" key, or no matching entry.
        if (!root) return false;
        const VdfValue* shortcuts = vdf_get(*root, "shortcuts");
        if (!shortcuts || !std::holds_alternative<VdfMap>(*shortcuts)) return false;
        if (!find_shortcut(std::get<VdfMap>(*shortcuts), exe_text, app_id)) return false;
    }
    return true;
}

}  // namespace

SteamStatus steam_status() {
    const auto steam_dir = steam_install_dir();
    const auto own_file = own_executable_path();
    if (!steam_dir || !own_file) return {};
    const auto accounts = steam_account_dirs(*steam_dir);
    const std::string exe_text = shortcut_exe_text(*own_file);
    const std::uint32_t app_id = shortcut_app_id(exe_text);
    SteamStatus status;
    status.available = !accounts.empty();
    // Started by Steam from a shortcut, the launcher is in the library whatever the files say.
    status.added = platform::env_var_os("SteamGameId").has_value() ||
                   shortcut_in_every_account(accounts, exe_text, app_id);
    return status;
}

}  // namespace orvane
