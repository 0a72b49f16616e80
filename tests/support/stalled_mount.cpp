#include "stalled_mount.hpp"

#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace orvane::test {

StalledMount::StalledMount(std::filesystem::path at) : at_(std::move(at)) {
    std::error_code ec;
    std::filesystem::create_directories(at_, ec);
    // Close-on-exec: the connection ends when the last copy of the descriptor is closed, so
    // no program the test starts may keep one.
    server_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (server_ < 0) return;
    const std::string options =
        "fd=" + std::to_string(server_) + ",rootmode=40000,user_id=" + std::to_string(::getuid()) +
        ",group_id=" + std::to_string(::getgid());
    mounted_ = ::mount("stalled", at_.c_str(), "fuse.stalled", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted_) abort();
}

StalledMount::~StalledMount() { abort(); }

void StalledMount::abort() {
    // Closing the server's side aborts the connection: every waiting request fails.
    if (server_ >= 0) ::close(server_);
    server_ = -1;
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    mounted_ = false;
}

}  // namespace orvane::test
