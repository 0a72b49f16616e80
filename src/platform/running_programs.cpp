#include "platform/running_programs.hpp"

#include "common/path_text.hpp"
#include "platform/error_text.hpp"

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

// The system gives the executable's resolved path; one that is gone, or a process that ended
// or may not be looked at, gives none. A process whose main thread has ended names no
// executable of its own, while each of its remaining threads still does.
std::optional<fs::path> process_executable(const fs::path& proc_dir) {
    std::error_code ec;
    auto exe = fs::read_symlink(proc_dir / "exe", ec);
    if (!ec && !exe.empty()) return exe;
    for (fs::directory_iterator it(proc_dir / "task", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code link_ec;
        auto thread_exe = fs::read_symlink(it->path() / "exe", link_ec);
        if (!link_ec && !thread_exe.empty()) return thread_exe;
    }
    return std::nullopt;
}

}  // namespace

std::expected<void, std::string> ensure_no_program_runs_from(const fs::path& folder) {
    std::error_code ec;
    const auto resolved = fs::canonical(folder, ec);
    if (ec) return {};
    const uid_t me = ::geteuid();
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat st{};
        if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != me) continue;
        const auto exe = process_executable(it->path());
        if (exe && path_is_below(*exe, resolved)) return std::unexpected(io_error_text(EBUSY));
    }
    return {};
}

}  // namespace orvane::platform
