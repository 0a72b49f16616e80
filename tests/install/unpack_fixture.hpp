#pragma once
// A data folder with an installed build, a watched folder beside it that no archive may
// touch, and the hand-made archives of craft_archives.py.
#include "install/install_archive.hpp"
#include "install/paths.hpp"
#include "test_support.hpp"
#include "tree_snapshot.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace orvane::test {

class UnpackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        crafted_ = std::make_unique<TempDir>();
        write_file(outside_dir() / "watched.txt", "outside");
        auto r = run_program({"python3", std::string(ORVANE_SOURCE_DIR) + "/tests/install/craft_archives.py",
                              crafted_->path().string(), outside_dir().string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    static void TearDownTestSuite() { crafted_.reset(); }

    // The folder the tests watch sits beside the data folder: ../.. from "game.new".
    static std::filesystem::path outside_dir() { return crafted_->path() / "outside"; }
    static std::filesystem::path crafted(const std::string& name) { return crafted_->path() / name; }

    void SetUp() override {
        std::filesystem::remove_all(crafted_->path() / "home");
        std::filesystem::create_directories(home());
        write_file(home() / "game" / "orvane.exe", "old build");
        write_file(home() / "game" / "data" / "old.txt", "old data");
        game_before_ = snapshot(home() / "game");
        outside_before_ = snapshot(outside_dir());
    }

    static std::filesystem::path home() { return crafted_->path() / "home"; }

    // A folder tree turned into an archive by a real tool run inside it.
    std::filesystem::path pack(const std::vector<std::string>& command, const std::string& archive) {
        auto argv = command;
        const auto out = scratch_.path() / archive;
        for (auto& a : argv)
            if (a == "{}") a = out.string();
        auto r = run_program(argv, {}, scratch_.path() / "src");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return out;
    }

    void expect_game_untouched() {
        EXPECT_EQ(snapshot(home() / "game"), game_before_);
        EXPECT_FALSE(std::filesystem::exists(home() / "game.new"));
        EXPECT_FALSE(std::filesystem::exists(home() / "game.old"));
        EXPECT_EQ(snapshot(outside_dir()), outside_before_);
    }

    std::string canonical_game_new() const {
        // The tar reader names targets below the canonical form of "game.new".
        return (std::filesystem::canonical(home()) / "game.new").string();
    }

    static inline std::unique_ptr<TempDir> crafted_;
    TempDir scratch_;
    ScopedEnv env_{"ORVANE_HOME", (crafted_->path() / "home").string()};
    std::map<std::string, std::string> game_before_;
    std::map<std::string, std::string> outside_before_;
};

}  // namespace orvane::test
