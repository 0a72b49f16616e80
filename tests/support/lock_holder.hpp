#pragma once
// Another process holding a flock on a file: exclusively, as a second launcher's update or swap
// would, or shared, as a game another launcher started does.
#include "test_support.hpp"

#include <filesystem>
#include <optional>

namespace orvane::test {

class LockHolder {
public:
    enum class Kind { Exclusive, Shared };

    explicit LockHolder(const std::filesystem::path& file, Kind kind = Kind::Exclusive) {
        TempDir ready_dir;
        const auto ready = ready_dir / "ready";
        child_.emplace(std::vector<std::string>{
            "python3", "-c",
            "import fcntl, os, sys, time\n"
            "fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o644)\n"
            "fcntl.flock(fd, fcntl.LOCK_SH if sys.argv[3] == 'shared' else fcntl.LOCK_EX)\n"
            "open(sys.argv[2], 'w').close()\n"
            "time.sleep(600)\n",
            file.string(), ready.string(), kind == Kind::Shared ? "shared" : "exclusive"});
        eventually([&] { return std::filesystem::exists(ready); });
    }

    // Ends the holder by SIGKILL: the kernel drops its lock.
    void release() { child_->stop(); }

private:
    std::optional<BackgroundChild> child_;
};

}  // namespace orvane::test
