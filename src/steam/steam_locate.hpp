#pragma once
// Finding Steam, the launcher's own file and the Steam accounts. Nothing is cached: every call
// looks at the machine afresh.
#include "steam/vdf.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Steam's folder: the recorded one when it has "userdata", else the default one when that has
// it, else none.
std::optional<std::filesystem::path> steam_install_dir();

// "APPIMAGE" when set (not checked), else the running executable's full path.
std::optional<std::filesystem::path> own_executable_path();

// Steam's own program in its folder, started without waiting, its standard streams on the null
// device.
struct SteamCommand {
    std::filesystem::path program;
    std::vector<std::string> args;

    SteamCommand& arg(std::string value);
    // The system's error text when it cannot be started.
    std::expected<void, std::string> spawn() const;
};
SteamCommand steam_command(const std::filesystem::path& steam_dir);

bool is_steam_running();

// The folders of "userdata" named by an account id (ASCII digits, not "0"), in listing order;
// empty when "userdata" cannot be listed.
std::vector<std::filesystem::path> steam_account_dirs(const std::filesystem::path& steam_dir);

// Far above a real file with thousands of shortcuts; a larger one is not read at all.
inline constexpr std::size_t SHORTCUTS_MAX_BYTES = 4 * 1024 * 1024;

// A missing or empty file is an empty map.
std::expected<VdfMap, std::string> read_shortcuts_file(const std::filesystem::path& path);

}  // namespace orvane
