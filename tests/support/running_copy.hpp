#pragma once
// A real program (a copy of sleep) started from a given path, so that the system names that
// path as the process's executable. Killed when dropped.
#include "test_support.hpp"

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::test {

class RunningCopy {
public:
    explicit RunningCopy(const std::filesystem::path& program) {
        std::filesystem::create_directories(program.parent_path());
        if (!std::filesystem::exists(program)) std::filesystem::copy_file("/bin/sleep", program);
        const std::vector<std::string> argv{program.string(), "600"};
        pid_ = ::fork();
        if (pid_ == 0) exec_child(argv, {}, "/dev/null", "/dev/null");
        const auto exe = "/proc/" + std::to_string(pid_) + "/exe";
        // Until the exec, the process's executable is still the test's.
        eventually([&] {
            std::error_code ec;
            return std::filesystem::read_symlink(exe, ec) == std::filesystem::canonical(program);
        });
    }
    ~RunningCopy() { stop(); }
    RunningCopy(const RunningCopy&) = delete;
    RunningCopy& operator=(const RunningCopy&) = delete;

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

}  // namespace orvane::test
