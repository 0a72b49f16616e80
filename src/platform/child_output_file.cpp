#include "platform/child_output_file.hpp"

#include "platform/error_text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orvane::platform {

std::expected<UniqueFd, std::string> create_child_output(const std::filesystem::path& path, unsigned mode) {
    // O_EXCL with O_NOFOLLOW only ever makes a new file: nothing old is truncated or waited on.
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd file{::open(path.c_str(), flags, static_cast<mode_t>(mode))};
    if (file.fd < 0 && errno == EEXIST) {
        if (::unlink(path.c_str()) != 0) return std::unexpected(io_error_text(errno));
        file = UniqueFd{::open(path.c_str(), flags, static_cast<mode_t>(mode))};
    }
    if (file.fd < 0) return std::unexpected(io_error_text(errno));
    return file;
}

}  // namespace orvane::platform
