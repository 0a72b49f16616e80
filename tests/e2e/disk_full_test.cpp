// The real --update with a data folder that runs out of room: a small tmpfs, mounted in a
// mount namespace of its own so that it vanishes with the run whatever happens; where
// mounting is not allowed, a limit on the size of any file written (the system's "File
// too large" then stands in for "No space left on device").
#include "../install/tree_snapshot.hpp"
#include "install/state.hpp"
#include "release_fixture.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <iostream>
#include <random>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Runs the launcher on a copy of SEED as its data folder and copies the folder to AFTER.
const char* kRunOnSmallDisk = R"SH(set -e
if [ "$MODE" = tmpfs ]; then mount -t tmpfs -o size=512k tmpfs "$ORVANE_HOME"; fi
cp -a "$SEED/." "$ORVANE_HOME/"
set +e
if [ "$MODE" = tmpfs ]; then "$LAUNCHER" --update; else trap '' XFSZ; prlimit --fsize=262144 "$LAUNCHER" --update; fi
code=$?
cp -a "$ORVANE_HOME/." "$AFTER/"
exit $code
)SH";

class DiskFull : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test::TempDir probe;
        auto r = test::run_program({"unshare", "--mount", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$0\"",
                                    probe.path().string()});
        tmpfs_ = r.exit_code == 0;
    }

    void SetUp() override {
        write_file(root_ / "seed" / "game" / "orvane.exe", "old build");
        write_file(root_ / "seed" / "game" / "data" / "level.txt", "old level");
        write_file(root_ / "seed" / "state.json", serialize_state(kOldState));

        // Random bytes do not compress: the download itself does not fit.
        std::mt19937 random(11);
        std::string noise(1024 * 1024, '\0');
        for (auto& c : noise) c = static_cast<char>(random());
        write_file(root_ / "noise" / "orvane.exe", "new build");
        write_file(root_ / "noise" / "noise.bin", noise);
        // Zeros do: a small download whose unpacking does not fit.
        write_file(root_ / "zeros" / "orvane.exe", "new build");
        write_file(root_ / "zeros" / "zeros.bin", std::string(2 * 1024 * 1024, '\0'));
        release_.pack(root_ / "noise", "noise.zip");
        release_.pack(root_ / "zeros", "zeros.zip");
        release_.pack(root_ / "zeros", "zeros.tar.gz");
    }

    test::RunResult update(const std::string& archive) {
        release_.publish("1.2.0", archive);
        fs::remove_all(home());
        fs::remove_all(after());
        fs::create_directories(home());
        fs::create_directories(after());
        std::vector<std::string> argv{"sh", "-c", kRunOnSmallDisk};
        if (tmpfs_) argv.insert(argv.begin(), {"unshare", "--mount"});
        return test::run_program(argv, {{"MODE", tmpfs_ ? "tmpfs" : "fsize"},
                                        {"SEED", (root_ / "seed").string()},
                                        {"AFTER", after().string()},
                                        {"LAUNCHER", test::launcher_binary()},
                                        {"ORVANE_HOME", home().string()},
                                        {"ORV_RELEASE_FEED", release_.feed_url()}});
    }

    fs::path home() const { return root_ / "home"; }
    fs::path after() const { return root_ / "after"; }
    static std::string system_text() {
        return tmpfs_ ? "No space left on device (os error 28)" : "File too large (os error 27)";
    }

    static inline bool tmpfs_ = false;
    static inline const State kOldState{"1.0.0", "old.zip"};
    test::TempDir root_;
    test::ReleaseServer release_{root_ / "serve"};
};

TEST_F(DiskFull, AFullDiskFailsTheUpdateWithTheSystemsTextAndKeepsTheOldBuild) {
    if (!tmpfs_) std::cout << "no tmpfs here: a file-size limit stands in for the full disk\n";
    struct Case {
        std::string archive;
        std::string error;  // the start of standard error
    };
    const std::vector<Case> cases = {
        {"noise.zip", "error: Couldn't write the download: " + system_text() + "\n"},
        {"zeros.zip", "error: " + system_text() + "\n"},
        // The tar reader names the entry that failed, not the cause.
        {"zeros.tar.gz", "error: Bad archive: failed to unpack `"},
    };
    const auto game_before = test::snapshot(root_ / "seed" / "game");
    for (const auto& c : cases) {
        auto r = update(c.archive);
        EXPECT_EQ(r.exit_code, 1) << c.archive << "\n" << r.out << r.err;
        EXPECT_TRUE(r.err.starts_with(c.error)) << c.archive << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(test::snapshot(after() / "game"), game_before) << c.archive;
        EXPECT_FALSE(fs::exists(after() / "game.new")) << c.archive;
        EXPECT_FALSE(fs::exists(after() / "game.old")) << c.archive;
        EXPECT_EQ(read_file(after() / "state.json"), serialize_state(kOldState)) << c.archive;
    }
}

}  // namespace
}  // namespace orvane
