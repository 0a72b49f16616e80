#include "platform/file_read.hpp"

#include "common/unique_fd.hpp"
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orvane::platform {

std::expected<std::string, int> read_file_or_errno(const std::filesystem::path& path) {
    const UniqueFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return std::unexpected(errno);
    std::string out;
    char buf[65536];
    int err = 0;
    for (;;) {
        const ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    if (err != 0) return std::unexpected(err);
    return out;
}

}  // namespace orvane::platform
