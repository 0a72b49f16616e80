#include "platform/file_lock.hpp"

#include "platform/error_text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace orvane::platform {

std::expected<std::optional<FileLock>, std::string> FileLock::try_acquire(const std::filesystem::path& path) {
    // Read and write: NFS emulates flock with a write lock, which needs a descriptor open for
    // writing. Only where writing is refused, read-only: a lock file the user can't write, or one
    // on a read-only file system, still locks. O_NONBLOCK: a FIFO there must not wait for a
    // writer. Close-on-exec: a started program must not keep the lock after the launcher ended.
    constexpr int flags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    UniqueFd fd{::open(path.c_str(), O_RDWR | flags, 0644)};
    if (fd.fd < 0 && (errno == EACCES || errno == EROFS)) fd = UniqueFd{::open(path.c_str(), O_RDONLY | flags, 0644)};
    if (fd.fd < 0) return std::unexpected(io_error_text(errno));
    struct stat st{};
    if (::fstat(fd.fd, &st) != 0) return std::unexpected(io_error_text(errno));
    // Only a file of its own: a lock on a folder or a device another program opens means nothing.
    if (S_ISDIR(st.st_mode)) return std::unexpected(io_error_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return std::unexpected(io_error_text(EINVAL));
    int rc;
    while ((rc = ::flock(fd.fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
    if (rc != 0) {
        if (errno == EWOULDBLOCK) return std::optional<FileLock>();
        return std::unexpected(io_error_text(errno));
    }
    return std::optional<FileLock>(FileLock(std::move(fd)));
}

}  // namespace orvane::platform
