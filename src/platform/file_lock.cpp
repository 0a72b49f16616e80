#include "platform/file_lock.hpp"

#include "platform/error_text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace orvane::platform {

std::expected<std::optional<FileLock>, std::string> FileLock::try_acquire(const std::filesystem::path& path) {
    // Close-on-exec: a started program must not keep the lock after the launcher has ended.
    UniqueFd fd{::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644)};
    if (fd.fd < 0) return std::unexpected(io_error_text(errno));
    int rc;
    while ((rc = ::flock(fd.fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
    if (rc != 0) {
        if (errno == EWOULDBLOCK) return std::optional<FileLock>();
        return std::unexpected(io_error_text(errno));
    }
    return std::optional<FileLock>(FileLock(std::move(fd)));
}

}  // namespace orvane::platform
