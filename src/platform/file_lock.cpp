#include "platform/file_lock.hpp"

#include "platform/error_text.hpp"

#include <algorithm>
#include <cerrno>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace orvane::platform {
namespace {

std::expected<UniqueFd, std::string> open_lock_file(const std::filesystem::path& path) {
    // Read and write: NFS emulates flock with a write lock, which needs a descriptor open for
    // writing. Only where writing is refused, read-only: a lock file the user can't write, an
    // immutable or append-only one (EPERM), or one on a read-only file system still locks.
    // O_NONBLOCK: a FIFO there must not wait for a writer. Close-on-exec: a started program
    // keeps the lock only where it is handed over on purpose.
    constexpr int flags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    UniqueFd fd{::open(path.c_str(), O_RDWR | flags, 0644)};
    if (fd.fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = UniqueFd{::open(path.c_str(), O_RDONLY | flags, 0644)};
    if (fd.fd < 0) return std::unexpected(io_error_text(errno));
    struct stat st{};
    if (::fstat(fd.fd, &st) != 0) return std::unexpected(io_error_text(errno));
    // Only a file of its own: a lock on a folder or a device another program opens means nothing.
    if (S_ISDIR(st.st_mode)) return std::unexpected(io_error_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return std::unexpected(io_error_text(EINVAL));
    return fd;
}

int flock_retrying(int fd, int operation) {
    int rc;
    while ((rc = ::flock(fd, operation)) != 0 && errno == EINTR) {}
    return rc;
}

}  // namespace

std::expected<std::optional<FileLock>, std::string> FileLock::try_acquire(const std::filesystem::path& path) {
    auto fd = open_lock_file(path);
    if (!fd) return std::unexpected(std::move(fd.error()));
    if (flock_retrying(fd->fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::optional<FileLock>();
        return std::unexpected(io_error_text(errno));
    }
    return std::optional<FileLock>(FileLock(std::move(*fd)));
}

std::expected<std::optional<FileLock>, std::string> FileLock::try_acquire_shared(
    const std::filesystem::path& path, std::chrono::steady_clock::duration patience) {
    auto fd = open_lock_file(path);
    if (!fd) return std::unexpected(std::move(fd.error()));
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (flock_retrying(fd->fd, LOCK_SH | LOCK_NB) == 0) return std::optional<FileLock>(FileLock(std::move(*fd)));
        if (errno != EWOULDBLOCK) return std::unexpected(io_error_text(errno));
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return std::optional<FileLock>();
        // The kernel tells no one when a flock is let go of: look again shortly.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
    }
}

}  // namespace orvane::platform
