#pragma once
// A bind mount for a test with root's rights; taken away when dropped.
#include "test_support.hpp"

#include <filesystem>

namespace orvane::test {

class BindMount {
public:
    BindMount(const std::filesystem::path& from, const std::filesystem::path& to) : to_(to) {
        std::filesystem::create_directories(to);
        made_ = run_program({"mount", "--bind", from.string(), to.string()}).exit_code == 0;
    }
    ~BindMount() {
        if (made_) run_program({"umount", "-l", to_.string()});
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool made() const { return made_; }

private:
    std::filesystem::path to_;
    bool made_ = false;
};

}  // namespace orvane::test
