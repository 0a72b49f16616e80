/*
 * Reads a /proc file into a reused string, doubling it while reads keep filling it.
 */
#include "platform/proc_files.hpp"

#include "common/unique_fd.hpp"

#include <algorithm>
#include <cerrno>

namespace orvane::platform {

bool read_proc(int at, const char* name, std::string& text, std::size_t most, bool paged) {
    const UniqueFd file{::openat(at, name, O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return false;
    std::size_t used = 0;
    text.resize(std::min<std::size_t>(most, 16384));
    for (;;) {
        const ssize_t n = ::read(file.fd, text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        used += static_cast<std::size_t>(n);
        const std::size_t room = text.size() - used;
        // Unpaged, a first read of 900 bytes into 16384 leaves room and ends. Paged, reading goes
        // on until a read returns 0 or most is reached.
        if (n == 0 || used == most || (room > 0 && !paged)) break;
        if (room < 8192) text.resize(std::min(most, text.size() * 2));
    }
    text.resize(used);
    return true;
}

}  // namespace orvane::platform
