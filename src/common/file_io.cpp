/*
 * Reads and writes whole files through raw POSIX descriptors and reports failures as the system's
 * error text. Each descriptor is held in a UniqueFd, so every early return closes it. Both loops
 * retry calls that a signal interrupted.
 */
#include "common/file_io.hpp"

#include "common/unique_fd.hpp"
#include "platform/error_text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {
namespace {

}  // namespace

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
    UniqueFd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return std::unexpected(platform::io_error_text(errno));
    std::string out;
    // Uses a 64 KiB stack buffer. The string grows by each read's byte count until read returns 0
    // at end of file.
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(platform::io_error_text(errno));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    // O_TRUNC empties an existing file first, so a shorter write leaves no old bytes behind. A new
    // file gets mode 0644, less the umask.
    UniqueFd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (f.fd < 0) return std::unexpected(platform::io_error_text(errno));
    while (!bytes.empty()) {
        ssize_t n = ::write(f.fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(platform::io_error_text(errno));
        }
        // write may accept fewer bytes than asked. The loop resumes from the first byte not yet
        // written.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // The rename that follows must never expose a file whose bytes are not on the disk yet.
    if (::fsync(f.fd) != 0) return std::unexpected(platform::io_error_text(errno));
    return {};
}

}  // namespace orvane
