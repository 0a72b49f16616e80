#pragma once
// A real program started from a given path, so that the system names that path as the
// process's executable. Killed when dropped.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace orvane::test {

class RunningCopy {
public:
    enum class Kind {
        Whole,             // a copy of sleep
        MainThreadEnded,  // a program whose main thread has ended while another one runs on
    };

    explicit RunningCopy(const std::filesystem::path& program, Kind kind = Kind::Whole) {
        namespace fs = std::filesystem;
        fs::create_directories(program.parent_path());
        if (!fs::exists(program))
            fs::copy_file(kind == Kind::Whole ? "/bin/sleep" : ORVANE_LINGERING_THREADS, program);
        child_.emplace(std::vector<std::string>{program.string(), "600"});
        const fs::path proc = "/proc/" + std::to_string(child_->pid());
        // Until the exec, the process's executable is still the test's; the other kind is
        // ready once only its remaining thread names the program.
        const bool ready = eventually([&] {
            std::error_code ec;
            const bool whole = fs::read_symlink(proc / "exe", ec) == fs::canonical(program);
            if (kind == Kind::Whole) return whole;
            if (!ec) return false;
            for (fs::directory_iterator it(proc / "task", ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code link_ec;
                if (fs::read_symlink(it->path() / "exe", link_ec) == fs::canonical(program)) return true;
            }
            return false;
        });
        EXPECT_TRUE(ready) << program << " did not get to run as asked";
    }

    void stop() { child_->stop(); }

private:
    std::optional<BackgroundChild> child_;
};

}  // namespace orvane::test
