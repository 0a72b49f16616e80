// The real --update where the data folder reaches elsewhere: a file system mounted inside
// the installed build (in a mount namespace of the run's own, so that it vanishes with the
// run), and downloads moved elsewhere through a link. Nothing outside is ever deleted.
#include "../install/tree_snapshot.hpp"
#include "install/state.hpp"
#include "release_fixture.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <iostream>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Two updates from the old version, then what is mounted (wherever the build took it) copied
// to $AFTER/mounted before the namespace goes.
const char* kRunTwice = R"SH(set -e
eval "$PREPARE"
set +e
for run in 1 2; do
  cp "$SEED_STATE" "$ORVANE_HOME/state.json"
  "$LAUNCHER" --update >"$AFTER/out$run" 2>"$AFTER/err$run"
  echo $? >"$AFTER/code$run"
done
mkdir -p "$AFTER/mounted"
for d in game/mods game.old/mods; do
  if mountpoint -q "$ORVANE_HOME/$d"; then cp -a "$ORVANE_HOME/$d/." "$AFTER/mounted/"; fi
done
)SH";

// Runs two real updates in a row from a data folder prepared by shell commands, and checks that
// nothing reachable through a mount or link inside it is deleted.
class OutsideFiles : public testing::Test {
protected:
    // Probes once whether a tmpfs can be mounted in a private mount namespace; the probe's mount
    // vanishes when unshare exits, and the result decides whether the mount cases run.
    static void SetUpTestSuite() {
        test::TempDir probe;
        auto r = test::run_program({"unshare", "--mount", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$0\"",
                                    probe.path().string()});
        mounts_ = r.exit_code == 0;
    }

    // The release carries its own mods/bundled.txt, so a swap puts a mods entry where the prepared
    // mount sits; `outside_before_` is taken before any run for the later comparisons.
    void SetUp() override {
        write_file(root_ / "src" / "orvane.exe", "new build");
        write_file(root_ / "src" / "mods" / "bundled.txt", "from the release");
        release_.publish_build(root_ / "src", "1.2.0", "build.zip");
        // The seeded state names 1.0.0, so each run sees 1.2.0 as newer and updates.
        write_file(root_ / "state.json", serialize_state(State{"1.0.0", "old.zip"}));
        write_file(outside() / "keep.txt", "not the launcher's");
        write_file(outside() / "sub" / "deep.txt", "nor this");
        outside_before_ = test::snapshot(outside());
    }

    struct Runs {
        test::RunResult first, second;
    };
    // The script resets state.json before each run, so the second update starts again from 1.0.0
    // while "game" may already hold the new build.
    Runs update_twice(const std::string& prepare, bool in_namespace) {
        fs::remove_all(home());
        fs::remove_all(after());
        write_file(home() / "game" / "orvane.exe", "old build");
        // An empty game/mods is the mount point the preparation commands expect.
        fs::create_directories(home() / "game" / "mods");
        fs::create_directories(after());
        std::vector<std::string> argv{"sh", "-c", kRunTwice};
        if (in_namespace) argv.insert(argv.begin(), {"unshare", "--mount"});
        auto r = test::run_program(argv, {{"PREPARE", prepare},
                                          {"OUTSIDE", outside().string()},
                                          {"SEED_STATE", (root_ / "state.json").string()},
                                          {"AFTER", after().string()},
                                          {"LAUNCHER", test::launcher_binary()},
                                          {"ORVANE_HOME", home().string()},
                                          {"ORV_RELEASE_FEED", release_.feed_url()}});
        // The script itself must end with 0; the launcher's own exit codes are written to the code
        // files instead.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        auto run = [&](const std::string& n) {
            // The leading "0" keeps stoi from throwing on an empty code file: "1\n" becomes
            // "01\n", read as 1, and "" becomes "0".
            return test::RunResult{std::stoi("0" + read_file(after() / ("code" + n))), read_file(after() / ("out" + n)),
                                   read_file(after() / ("err" + n))};
        };
        return {run("1"), run("2")};
    }

    fs::path home() const { return root_ / "home"; }
    fs::path after() const { return root_ / "after"; }
    fs::path outside() const { return root_ / "outside"; }

    static inline bool mounts_ = false;
    test::TempDir root_;
    test::ReleaseServer release_{root_ / "serve"};
    std::map<std::string, std::string> outside_before_;
};

TEST_F(OutsideFiles, AnUpdateDeletesNothingOutsideTheDataFolder) {
    const std::string busy = test::UPDATE_REFUSED_GAME_RUNS;
    struct Case {
        std::string what;
        std::string prepare;  // shell commands run before the updates
        bool mount;
        std::string second_error;  // standard error of the second update
    };
    const std::vector<Case> cases = {
        // The same file system bound again: the same device number.
        {"a folder bound at game/mods", R"(mount --bind "$OUTSIDE" "$ORVANE_HOME/game/mods")", true, busy},
        {"a tmpfs at game/mods",
         R"(mount -t tmpfs -o size=1m tmpfs "$ORVANE_HOME/game/mods"; cp -a "$OUTSIDE/." "$ORVANE_HOME/game/mods/")", true,
         busy},
        {"downloads a link to a folder elsewhere", R"(ln -s "$OUTSIDE" "$ORVANE_HOME/downloads")", false, ""},
    };
    // Cases that need a mount are reported and skipped where the probe failed, not failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mount && !mounts_) {
            std::cout << "no mount namespace here: " << c.what << " skipped\n";
            continue;
        }
        const auto [first, second] = update_twice(c.prepare, c.mount);
        EXPECT_EQ(first.exit_code, 0) << first.err;
        EXPECT_EQ(first.err, "");
        EXPECT_EQ(second.err, c.second_error);
        // An expected error means the second run exits with 1; no error means 0.
        EXPECT_EQ(second.exit_code, c.second_error.empty() ? 0 : 1);
        EXPECT_EQ(read_file(home() / "game" / "orvane.exe"), "new build");
        // The core rule: the outside folder is byte for byte as before both runs.
        EXPECT_EQ(test::snapshot(outside()), outside_before_);
        if (c.mount) {
            // The script copied whichever of game/mods or game.old/mods was still a mount point,
            // so the mounted contents must also be untouched.
            EXPECT_EQ(test::snapshot(after() / "mounted"), outside_before_);
        } else {
            // symlink_status does not follow links, so this holds only if downloads is now a real
            // folder rather than the link the preparation made.
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(home() / "downloads")));
            EXPECT_TRUE(fs::is_empty(home() / "downloads"));
        }
    }
}

}  // namespace
}  // namespace orvane
