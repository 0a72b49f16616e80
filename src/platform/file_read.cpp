#include "platform/file_read.hpp"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::platform {

namespace {

// O_NONBLOCK: opening a FIFO must not wait for a writer; O_NOCTTY: a terminal stays no one's.
constexpr int READ_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The file opened with READ_FLAGS, checked to be regular and made blocking again.
std::expected<OpenRegularFile, int> regular_only(UniqueFd file) {
    if (file.fd < 0) return std::unexpected(errno);
    struct stat st{};
    if (::fstat(file.fd, &st) != 0) return std::unexpected(errno);
    if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
    if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(errno);
    return OpenRegularFile{std::move(file), static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace

std::expected<UniqueFd, int> open_regular_file(const std::filesystem::path& path) {
    auto opened = regular_only(UniqueFd{::open(path.c_str(), READ_FLAGS)});
    if (!opened) return std::unexpected(opened.error());
    return std::move(opened->file);
}

std::expected<OpenRegularFile, int> open_regular_file_in(int dir, const std::filesystem::path& name) {
    return regular_only(UniqueFd{::openat(dir, name.c_str(), READ_FLAGS | O_NOFOLLOW)});
}

std::expected<std::string, int> read_file_or_errno(const std::filesystem::path& path, std::size_t max_bytes) {
    auto opened = regular_only(UniqueFd{::open(path.c_str(), READ_FLAGS)});
    if (!opened) return std::unexpected(opened.error());
    // A file over the limit is refused by its size, before a byte is read; the loop below
    // still stops one that grows while it is read.
    if (opened->size > max_bytes) return std::unexpected(EFBIG);
    const UniqueFd* file = &opened->file;
    try {
        std::string out;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(file->fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(errno);
            }
            if (n == 0) break;
            if (static_cast<std::size_t>(n) > max_bytes - out.size()) return std::unexpected(EFBIG);
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    } catch (const std::bad_alloc&) {
        return std::unexpected(ENOMEM);
    }
}

}  // namespace orvane::platform
