#include "platform/running_programs.hpp"

#include "common/path_text.hpp"
#include "platform/error_text.hpp"

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

bool inside(const fs::path& path, const fs::path& folder) { return path == folder || path_is_below(path, folder); }

// The folder through which the system shows a process: its own, or, once its main thread has
// ended (which leaves the process no executable, memory or descriptors of its own), that of a
// thread still running. None for a process that ended or may not be looked at.
std::optional<fs::path> live_view(const fs::path& proc_dir) {
    std::error_code ec;
    if (auto exe = fs::read_symlink(proc_dir / "exe", ec); !ec && !exe.empty()) return proc_dir;
    for (fs::directory_iterator it(proc_dir / "task", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code link_ec;
        if (auto exe = fs::read_symlink(it->path() / "exe", link_ec); !link_ec && !exe.empty()) return it->path();
    }
    return std::nullopt;
}

// Its program: the resolved path of what runs, which for a script is the shell and for a program
// started through the loader the loader.
bool runs_from(const fs::path& view, const fs::path& folder) {
    std::error_code ec;
    const auto exe = fs::read_symlink(view / "exe", ec);
    return !ec && inside(exe, folder);
}

// The file of a line of "maps": after five fields, the path, with a newline in it written as
// "\012". Memory of no file has no path, or a name in brackets.
std::optional<fs::path> mapped_file(const std::string& line) {
    std::size_t at = 0;
    for (int field = 0; field < 5; ++field) {
        at = line.find(' ', at);
        if (at == std::string::npos) return std::nullopt;
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos) return std::nullopt;
    }
    if (line[at] != '/') return std::nullopt;
    std::string path;
    for (; at < line.size(); ++at) {
        if (line.compare(at, 4, "\\012") == 0) {
            path += '\n';
            at += 3;
        } else {
            path += line[at];
        }
    }
    return fs::path(std::move(path));
}

// Any file it has mapped: the program's own file, the script or program the loader mapped, a
// library of the build.
bool maps_from(const fs::path& view, const fs::path& folder) {
    std::ifstream maps(view / "maps");
    for (std::string line; std::getline(maps, line);) {
        const auto file = mapped_file(line);
        if (file && inside(*file, folder)) return true;
    }
    return false;
}

// Any descriptor it holds: a shell holds the script it runs, a game the files it reads.
bool holds_from(const fs::path& view, const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(view / "fd", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code link_ec;
        const auto target = fs::read_symlink(it->path(), link_ec);
        if (!link_ec && inside(target, folder)) return true;
    }
    return false;
}

}  // namespace

std::expected<void, std::string> ensure_no_program_runs_from(const fs::path& folder) {
    std::error_code ec;
    const auto resolved = fs::canonical(folder, ec);
    if (ec) return {};
    const uid_t me = ::geteuid();
    // The launcher's own descriptors (the check runs inside it) are not a game's.
    const std::string own = std::to_string(::getpid());
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name == own) continue;
        struct stat st{};
        if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != me) continue;
        const auto view = live_view(it->path());
        if (!view) continue;
        if (runs_from(*view, resolved) || maps_from(*view, resolved) || holds_from(*view, resolved))
            return std::unexpected(io_error_text(EBUSY));
    }
    return {};
}

}  // namespace orvane::platform
