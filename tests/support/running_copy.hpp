#pragma once
// A real program (a copy of sleep) started from a given path, so that the system names that
// path as the process's executable. Killed when dropped.
#include "test_support.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace orvane::test {

class RunningCopy {
public:
    explicit RunningCopy(const std::filesystem::path& program) {
        std::filesystem::create_directories(program.parent_path());
        if (!std::filesystem::exists(program)) std::filesystem::copy_file("/bin/sleep", program);
        child_.emplace(std::vector<std::string>{program.string(), "600"});
        const auto exe = "/proc/" + std::to_string(child_->pid()) + "/exe";
        // Until the exec, the process's executable is still the test's.
        eventually([&] {
            std::error_code ec;
            return std::filesystem::read_symlink(exe, ec) == std::filesystem::canonical(program);
        });
    }

    void stop() { child_->stop(); }

private:
    std::optional<BackgroundChild> child_;
};

}  // namespace orvane::test
