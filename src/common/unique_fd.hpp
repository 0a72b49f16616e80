/*
 * A move-only owner of a POSIX descriptor. Moving hands the number over and leaves -1 behind, so
 * only one owner ever closes it.
 */
#pragma once
#include <unistd.h>
#include <utility>

namespace orvane {

// Owns a file descriptor; closes it when dropped. -1 owns nothing.
struct UniqueFd {
    int fd = -1;

    UniqueFd() = default;
    explicit UniqueFd(int f) : fd(f) {}
    UniqueFd(UniqueFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            // The descriptor already held is closed before the other's is taken. The self check
            // keeps x = std::move(x) from closing its own descriptor.
            reset();
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

}  // namespace orvane
