#pragma once
// Another process holding an exclusive flock on a file, as a second launcher would.
#include "test_support.hpp"

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::test {

class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& file) {
        TempDir ready_dir;
        const auto ready = ready_dir / "ready";
        const std::vector<std::string> argv{
            "python3", "-c",
            "import fcntl, os, sys, time\n"
            "fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o644)\n"
            "fcntl.flock(fd, fcntl.LOCK_EX)\n"
            "open(sys.argv[2], 'w').close()\n"
            "time.sleep(600)\n",
            file.string(), ready.string()};
        pid_ = ::fork();
        if (pid_ == 0) exec_child(argv, {}, "/dev/null", "/dev/null");
        eventually([&] { return std::filesystem::exists(ready); });
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Ends the holder by SIGKILL: the kernel drops its lock.
    void release() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

}  // namespace orvane::test
