#include "platform/steam_host.hpp"

#include "common/file_io.hpp"
#include "platform/env.hpp"

#include <cstdlib>
#include <memory>
#include <system_error>

namespace orvane::platform {

std::optional<std::filesystem::path> registered_steam_dir() {
    auto home = env_var_os("HOME");
    if (!home || home->empty()) return std::nullopt;
    return std::filesystem::path(*home) / ".steam" / "steam";
}

std::optional<std::filesystem::path> default_steam_dir() {
    auto home = env_var_os("HOME");
    if (!home || home->empty()) return std::nullopt;
    return std::filesystem::path(*home) / ".local" / "share" / "Steam";
}

std::string_view steam_program_name() { return "steam.sh"; }

bool comm_names_steam(std::string_view comm) {
    if (comm.ends_with('\n')) comm.remove_suffix(1);
    return comm == "steam";
}

namespace {

// A process that has ended but was not reaped yet still has its name; it no longer runs.
bool is_zombie(const std::filesystem::path& proc_dir) {
    auto stat = read_whole_file(proc_dir / "stat");
    if (!stat) return true;
    const std::size_t close = stat->rfind(')');
    return close == std::string::npos || close + 2 >= stat->size() || (*stat)[close + 2] == 'Z';
}

}  // namespace

bool steam_process_running() {
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that ends while the list is read simply has no comm any more.
        auto comm = read_whole_file(it->path() / "comm");
        if (comm && comm_names_steam(*comm) && !is_zombie(it->path())) return true;
    }
    return false;
}

std::optional<std::filesystem::path> current_exe_path() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return exe;
}

}  // namespace orvane::platform
