#pragma once
// Another process holding an exclusive flock on a file, as a second launcher would.
#include "test_support.hpp"

#include <filesystem>
#include <optional>

namespace orvane::test {

class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& file) {
        TempDir ready_dir;
        const auto ready = ready_dir / "ready";
        child_.emplace(std::vector<std::string>{
            "python3", "-c",
            "import fcntl, os, sys, time\n"
            "fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o644)\n"
            "fcntl.flock(fd, fcntl.LOCK_EX)\n"
            "open(sys.argv[2], 'w').close()\n"
            "time.sleep(600)\n",
            file.string(), ready.string()});
        eventually([&] { return std::filesystem::exists(ready); });
    }

    // Ends the holder by SIGKILL: the kernel drops its lock.
    void release() { child_->stop(); }

private:
    std::optional<BackgroundChild> child_;
};

}  // namespace orvane::test
