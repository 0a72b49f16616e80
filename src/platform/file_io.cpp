#include "platform/file_io.hpp"

#include "common/unique_fd.hpp"
#include "platform/error_text.hpp"
#include "platform/file_read.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto bytes = platform::read_file_or_errno(path, max_bytes);
    if (!bytes) return std::unexpected(platform::io_error_text(bytes.error()));
    return std::move(*bytes);
}

std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    // A link planted at the path is removed, never written through.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(platform::io_error_text(errno));
    UniqueFd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
    if (f.fd < 0) return std::unexpected(platform::io_error_text(errno));
    while (!bytes.empty()) {
        ssize_t n = ::write(f.fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(platform::io_error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // The rename that follows must never expose a file whose bytes are not on the disk yet.
    if (::fsync(f.fd) != 0) return std::unexpected(platform::io_error_text(errno));
    return {};
}

}  // namespace orvane
