#include "steam/add_to_steam.hpp"

#include "common/path_text.hpp"
#include "platform/error_text.hpp"
#include "platform/file_io.hpp"
#include "platform/fs_ops.hpp"
#include "steam/shortcut.hpp"
#include "steam/steam_locate.hpp"

#include <cerrno>
#include <fmt/format.h>
#include <system_error>
#include <thread>

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;

std::expected<void, std::string> close_steam(const std::filesystem::path& steam_dir, const SteamCloseTimings& timings) {
    if (auto started = steam_command(steam_dir).arg("-shutdown").spawn(); !started)
        return std::unexpected(fmt::format("Couldn't close Steam: {}", started.error()));
    const auto deadline = Clock::now() + timings.limit;
    for (;;) {
        if (!is_steam_running()) {
            std::this_thread::sleep_for(timings.settle);
            return {};
        }
        if (Clock::now() > deadline)
            return std::unexpected(std::string("Steam didn't close. Close it yourself, then try again."));
        std::this_thread::sleep_for(timings.poll);
    }
}

// A new file, never written through a link that appears at its name.
std::expected<void, std::string> copy_to_backup(const std::filesystem::path& file, const std::filesystem::path& backup) {
    auto bytes = read_whole_file(file, SHORTCUTS_MAX_BYTES);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return write_whole_file(backup, *bytes);
}

std::expected<void, std::string> add_to_account(const std::filesystem::path& account,
                                                const std::filesystem::path& own_file) {
    const auto config = account / "config";
    const auto grid = config / "grid";
    const auto shortcuts_file = config / "shortcuts.vdf";
    const auto backup = config / "shortcuts.vdf.bak";
    const auto temporary = config / "shortcuts.vdf.tmp";

    auto root = read_shortcuts_file(shortcuts_file);
    if (!root) return std::unexpected(std::move(root.error()));

    VdfMap& shortcut = place_shortcut(*root, shortcut_exe_text(own_file));
    const std::uint32_t app_id = set_shortcut_fields(shortcut, own_file, grid);
    std::string bytes;
    write_vdf_map(*root, bytes);
    // A file the launcher would refuse to read is never written.
    if (bytes.size() > SHORTCUTS_MAX_BYTES)
        return std::unexpected(
            fmt::format("Couldn't write {}: {}", path_display(shortcuts_file), platform::io_error_text(EFBIG)));

    // Made only once the account's new file is known: an account that fails before keeps none.
    std::error_code ec;
    std::filesystem::create_directories(grid, ec);
    if (ec) return std::unexpected(fmt::format("Couldn't create {}: {}", path_display(grid), platform::io_error_text(ec)));
    if (auto art = write_steam_artwork(grid, app_id); !art) return art;

    // The first backup keeps the file as it was before the launcher ever changed it: anything
    // whose attributes can be read through links at its name is that backup; a link that leads
    // nowhere is none and is replaced (the writer removes it, never following it). Its failure
    // changes nothing.
    if (platform::path_has_metadata(shortcuts_file) && !platform::path_has_metadata(backup))
        (void)copy_to_backup(shortcuts_file, backup);

    if (auto written = write_whole_file(temporary, bytes); !written)
        return std::unexpected(fmt::format("Couldn't write {}: {}", path_display(temporary), written.error()));
    std::filesystem::rename(temporary, shortcuts_file, ec);
    if (ec)
        return std::unexpected(
            fmt::format("Couldn't write {}: {}", path_display(shortcuts_file), platform::io_error_text(ec)));
    return {};
}

}  // namespace

std::expected<void, std::string> add_steam_shortcut(bool restart, const SteamCloseTimings& timings) {
    const auto steam_dir = steam_install_dir();
    if (!steam_dir) return std::unexpected(std::string("Steam isn't installed"));
    const auto own_file = own_executable_path();
    if (!own_file) return std::unexpected(std::string("Couldn't find the launcher's own file"));
    const auto accounts = steam_account_dirs(*steam_dir);
    if (accounts.empty()) return std::unexpected(std::string("Sign in to Steam once first"));

    const bool was_running = is_steam_running();
    if (was_running) {
        if (!restart) return std::unexpected(std::string("steam-running"));
        if (auto closed = close_steam(*steam_dir, timings); !closed) return closed;
    }

    std::expected<void, std::string> result;
    for (const auto& account : accounts) {
        result = add_to_account(account, *own_file);
        if (!result) break;
    }

    // Steam comes back whatever happened to the files; whether it starts is Steam's business.
    if (was_running) (void)steam_command(*steam_dir).spawn();
    return result;
}

}  // namespace orvane
