#pragma once
// A game started by a command line of the test's own, in a working folder of its choosing:
// an interpreter running a script, a program started from inside the build, one in a mount
// namespace of its own. Each argument "{ready}" becomes the path of a file that the game
// creates once it is in the state the test needs (its script read and closed, its folders
// taken); the test waits for that file. Killed when dropped.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::test {

class StartedGame {
public:
    explicit StartedGame(std::vector<std::string> argv, const std::filesystem::path& cwd = {}) {
        namespace fs = std::filesystem;
        const auto ready = signals_ / "ready";
        // A game run as another user creates the file too.
        fs::permissions(signals_.path(), fs::perms::all);
        std::string line;
        for (auto& arg : argv) {
            if (arg == "{ready}") arg = ready.string();
            line += (line.empty() ? "" : " ") + arg;
        }
        // The shell goes to the folder and gives its place to the game.
        if (!cwd.empty()) argv.insert(argv.begin(), {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", cwd.string()});
        child_.emplace(argv);
        EXPECT_TRUE(eventually([&] { return fs::exists(ready); })) << line << " did not get to its state";
    }

    void stop() { child_->stop(); }

private:
    TempDir signals_;
    std::optional<BackgroundChild> child_;
};

}  // namespace orvane::test
