#include "platform/running_programs.hpp"

#include "common/path_text.hpp"
#include "platform/error_text.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::platform {

std::expected<void, std::string> ensure_no_program_runs_from(const std::filesystem::path& folder) {
    std::error_code ec;
    const auto resolved = std::filesystem::canonical(folder, ec);
    if (ec) return {};
    const uid_t me = ::geteuid();
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat st{};
        if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != me) continue;
        // The system gives the executable's resolved path; one that is gone, or a process
        // that ended or may not be looked at, gives none.
        std::error_code link_ec;
        const auto exe = std::filesystem::read_symlink(it->path() / "exe", link_ec);
        if (link_ec || exe.empty()) continue;
        if (path_is_below(exe, resolved)) return std::unexpected(io_error_text(EBUSY));
    }
    return {};
}

}  // namespace orvane::platform
