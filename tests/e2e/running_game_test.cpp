// The real --update while a program of the installed build runs: the build must not be
// swapped out from under it.
#include "../install/tree_snapshot.hpp"
#include "release_fixture.hpp"
#include "running_copy.hpp"
#include "started_game.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class RunningGame : public testing::Test {
protected:
    void SetUp() override {
        write_file(root_ / "src" / "orvane.exe", "#!/bin/sh\necho new\n");
        write_file(root_ / "src" / "data" / "level.txt", "new level");
        release_.publish_build(root_ / "src", "2.0.0", "build.zip");

        // The installed build: a real program, so that the system names it as the process's executable.
        fs::create_directories(home() / "game" / "bin");
        fs::copy_file("/bin/sleep", home() / "game" / "orvane.exe");
        fs::copy_file("/bin/sleep", home() / "game" / "bin" / "helper");
        write_file(home() / "game" / "data" / "level.txt", "old level");
        write_file(home() / "state.json", state_);
    }
    // `as`: a program that runs the launcher as another user.
    test::RunResult run(std::vector<std::string> as = {}) {
        as.insert(as.end(), {test::launcher_binary(), "--update"});
        return test::run_program(as, release_.env(home()));
    }
    fs::path home() const { return root_ / "home"; }

    test::TempDir root_;
    test::ReleaseServer release_{root_ / "serve"};
    const std::string state_ = "{\n  \"installedVersion\": \"1.0.0\",\n  \"installedFile\": \"old.zip\"\n}";
};

TEST_F(RunningGame, TheSwapFailsWhileAProgramOfTheBuildRunsAndSucceedsOnceItEnded) {
    using Kind = test::RunningCopy::Kind;
    // A game whose main thread has ended while its other threads run is running all the same,
    // and so is one whose program is the shell running its script or the loader running it.
    test::RunningCopy::place(home() / "game" / "bin" / "lingering", Kind::MainThreadEnded);
    test::RunningCopy::place(home() / "game" / "start.sh", Kind::Script);
    test::RunningCopy::place(home() / "game" / "bin" / "loaded", Kind::Loader);
    const auto before = test::snapshot(home() / "game");
    struct Case { fs::path program; Kind kind; };
    for (const auto& [program, kind] : {Case{home() / "game" / "orvane.exe", Kind::Whole},
                                        Case{home() / "game" / "bin" / "helper", Kind::Whole},
                                        Case{home() / "game" / "bin" / "lingering", Kind::MainThreadEnded},
                                        Case{home() / "game" / "start.sh", Kind::Script},
                                        Case{home() / "game" / "bin" / "loaded", Kind::Loader}}) {
        SCOPED_TRACE(program);
        test::RunningCopy game(program, kind);
        auto r = run();
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, test::UPDATE_REFUSED_GAME_RUNS);
        EXPECT_EQ(test::snapshot(home() / "game"), before);
        EXPECT_EQ(read_file(home() / "state.json"), state_);
        EXPECT_TRUE(fs::is_regular_file(home() / "downloads" / "build.zip")) << "the verified download stays";
        EXPECT_EQ(test::snapshot(home() / "game.new"), test::snapshot(root_ / "src"));
        EXPECT_FALSE(fs::exists(home() / "game.old"));
    }

    auto r = run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(test::snapshot(home() / "game"), test::snapshot(root_ / "src"));
}

// A player without root's rights may look only at their own processes: their game counts all
// the same. As root, the game and the launcher run as "nobody".
TEST_F(RunningGame, WithoutRootsRightsThePlayersOwnGameCounts) {
    using Kind = test::RunningCopy::Kind;
    std::vector<std::string> as;
    if (::geteuid() == 0) {
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as another user";
        as = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    test::RunningCopy::place(home() / "game" / "start.sh", Kind::Script);
    test::RunningCopy::place(home() / "game" / "bin" / "loaded", Kind::Loader);
    if (!as.empty()) {
        ASSERT_EQ(test::run_program({"chown", "-R", "65534:65534", home().string()}).exit_code, 0);
        fs::permissions(root_.path(), fs::perms::others_exec, fs::perm_options::add);
    }
    const auto before = test::snapshot(home() / "game");
    for (const auto& [program, kind] : {std::pair{home() / "game" / "start.sh", Kind::Script},
                                        std::pair{home() / "game" / "bin" / "loaded", Kind::Loader}}) {
        SCOPED_TRACE(program);
        test::RunningCopy game(program, kind, as);
        auto r = run(as);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, test::UPDATE_REFUSED_GAME_RUNS);
        EXPECT_EQ(test::snapshot(home() / "game"), before);
    }
}

// Games that hold none of the build's files by name: a script of the build run by the
// system's interpreter, which has read it and closed it; a program of the system working in
// the build's folder; the game started in a mount namespace of its own from "game" bound
// elsewhere; a non-dumpable game of the player, whose program, folders, descriptors and
// memory only root may look at, with launcher and game run as "nobody" when the test has
// root's rights. Each holds the old build; once it has ended, the next --update swaps.
TEST_F(RunningGame, AGameKnownByItsFilesIdentityOrItsCommandLineHoldsTheBuild) {
    const auto game = home() / "game";
    write_file(game / "orvane.exe", "#!/bin/sh\nexec /usr/bin/python3 \"$(dirname \"$0\")/main.py\" \"$@\"\n");
    fs::permissions(game / "orvane.exe", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    write_file(game / "main.py", "import sys, time\nopen(sys.argv[1], 'w').close()\ntime.sleep(600)\n");
    test::RunningCopy::place(game / "bin" / "tool", test::RunningCopy::Kind::Loader);
    // The old build, to put back before each case.
    fs::copy(game, root_ / "old", fs::copy_options::recursive);

    std::vector<std::string> nobody;
    if (::geteuid() == 0) {
        if (fs::exists("/usr/bin/setpriv"))
            nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        else std::cout << "no setpriv: the non-dumpable game runs as this user, who is root\n";
    }
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        fs::path cwd;
        std::vector<std::string> as;  // the user of game and launcher, when not this one
        bool needs_root = false;
    };
    const std::vector<Case> cases = {
        {"interpreter", {(game / "orvane.exe").string(), "{ready}"}, {}, {}},
        {"working folder", {ORVANE_FILE_USER, "{ready}"}, game / "data", {}},
        {"bind-mounted in a namespace of its own",
         {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
          "mount --bind \"$0\" \"$1\" && exec \"$1/bin/tool\" \"$2\"", game.string(), (root_ / "view").string(),
          "{ready}"},
         {},
         {},
         true},
        {"non-dumpable", {(game / "bin" / "tool").string(), "{ready}", "undumpable"}, {}, nobody},
    };
    fs::create_directories(root_ / "view");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && ::geteuid() != 0) {
            std::cout << "a mount needs root's rights: " << c.what << " is left out\n";
            continue;
        }
        for (const char* name : {"game", "game.new", "game.old", "downloads"}) fs::remove_all(home() / name);
        fs::copy(root_ / "old", game, fs::copy_options::recursive);
        write_file(home() / "state.json", state_);
        if (!c.as.empty()) {
            ASSERT_EQ(test::run_program({"chown", "-R", "65534:65534", home().string()}).exit_code, 0);
            fs::permissions(root_.path(), fs::perms::others_exec, fs::perm_options::add);
        }
        const auto before = test::snapshot(game);
        auto argv = c.as;
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        test::StartedGame running(argv, c.cwd);
        auto r = run(c.as);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, test::UPDATE_REFUSED_GAME_RUNS);
        EXPECT_TRUE(test::snapshot(game) == before) << "game holds the old build no more";
        EXPECT_EQ(read_file(home() / "state.json"), state_);

        running.stop();
        r = run(c.as);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(test::snapshot(game) == test::snapshot(root_ / "src")) << "game does not hold the new build";
    }
}

}  // namespace
}  // namespace orvane
