/*
 * Looks at the machine to find Steam's folder, the launcher's own file, the account folders under
 * "userdata", and whether Steam is running, and reads an account's shortcuts file into a map.
 * SteamCommand collects a program path and its arguments and passes them to the platform's
 * starter.
 */
#include "steam/steam_locate.hpp"

#include "common/path_text.hpp"
#include "platform/env.hpp"
#include "platform/error_text.hpp"
#include "platform/file_read.hpp"
#include "platform/process.hpp"
#include "platform/steam_host.hpp"

#include <cerrno>
#include <fmt/format.h>
#include <system_error>

namespace orvane {
namespace {

bool is_dir(const std::filesystem::path& path) {
    std::error_code ec;
    // Any error answers false, so an unreadable path counts as no folder.
    return std::filesystem::is_directory(path, ec);
}

bool is_account_id(const std::string& name) {
    // "12345" passes; "0", "", "12a" and "-1" fail.
    return !name.empty() && name != "0" && name.find_first_not_of("0123456789") == std::string::npos;
}

std::string read_error(const std::filesystem::path& path, int error) {
    return fmt::format("Couldn't read {}: {}", path_display(path), platform::io_error_text(error));
}

}  // namespace

std::optional<std::filesystem::path> steam_install_dir() {
    // Both candidates are computed before the loop; the recorded folder is checked first.
    for (const auto& candidate : {platform::registered_steam_dir(), platform::default_steam_dir()})
        if (candidate && is_dir(*candidate / "userdata")) return candidate;
    return std::nullopt;
}

std::optional<std::filesystem::path> own_executable_path() {
    if (auto appimage = platform::env_var_os("APPIMAGE")) return std::filesystem::path(*appimage);
    return platform::current_exe_path();
}

SteamCommand& SteamCommand::arg(std::string value) {
    args.push_back(std::move(value));
    return *this;
}

std::expected<void, std::string> SteamCommand::spawn() const { return platform::start_steam_program(program, args); }

SteamCommand steam_command(const std::filesystem::path& steam_dir) {
    return SteamCommand{steam_dir / platform::steam_program_name(), {}};
}

bool is_steam_running() { return platform::steam_process_running(); }

std::vector<std::filesystem::path> steam_account_dirs(const std::filesystem::path& steam_dir) {
    std::vector<std::filesystem::path> accounts;
    std::error_code ec;
    std::filesystem::directory_iterator listing(steam_dir / "userdata", ec);
    if (ec) return accounts;
    const std::filesystem::directory_iterator end;
    while (listing != end) {
        // The path is copied before increment, which moves the iterator off this entry.
        std::filesystem::path path = listing->path();
        listing.increment(ec);
        // A listing that breaks off ends here; what was read so far still counts.
        if (ec) listing = end;
        // The entry read before a failed step is still checked and kept.
        if (is_account_id(path.filename().native()) && is_dir(path)) accounts.push_back(std::move(path));
    }
    return accounts;
}

std::expected<VdfMap, std::string> read_shortcuts_file(const std::filesystem::path& path) {
    auto bytes = platform::read_file_or_errno(path, SHORTCUTS_MAX_BYTES);
    if (!bytes) {
        // Only a missing file is treated as empty; any other read error is returned with the path.
        if (bytes.error() == ENOENT) return VdfMap{};
        return std::unexpected(read_error(path, bytes.error()));
    }
    if (bytes->empty()) return VdfMap{};
    VdfCursor cursor{*bytes, 0};
    // Parsing starts at offset 0 of the whole file; its errors pass through to the caller
    // unchanged.
    return read_vdf_map(cursor);
}


}  // namespace orvane
