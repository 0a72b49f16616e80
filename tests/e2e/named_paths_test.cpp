// The real --update while a process of the player names paths on its command line that lead
// nowhere quick: onto a file system that never answers, or through chains of links. The
// running check looks them up only where that cannot wait, and a bounded number of times.
#include "../install/tree_snapshot.hpp"
#include "release_fixture.hpp"
#include "stalled_mount.hpp"
#include "started_game.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <sstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

using Env = std::map<std::string, std::optional<std::string>>;

class NamedPaths : public testing::Test {
protected:
    void SetUp() override {
        write_file(root_ / "src" / "orvane.exe", "#!/bin/sh\necho new\n");
        write_file(root_ / "src" / "data" / "level.txt", "new level");
        release_.publish_build(root_ / "src", "2.0.0", "build.zip");
        write_file(root_ / "old" / "orvane.exe", "#!/bin/sh\necho old\n");
        write_file(root_ / "old" / "data" / "level.txt", "old level");
        install_old_build();
    }

    // The old build installed, nothing left of an earlier update.
    void install_old_build() {
        for (const char* name : {"game", "game.new", "game.old", "downloads"}) fs::remove_all(home() / name);
        fs::create_directories(home());
        fs::copy(root_ / "old", home() / "game", fs::copy_options::recursive);
        write_file(home() / "state.json", "{\n  \"installedVersion\": \"1.0.0\",\n  \"installedFile\": \"old.zip\"\n}");
    }

    // The launcher's --update as a child of the test, with `env` added: a launcher held by
    // the stalled mount fails the test, and the mount is aborted then, which lets it end.
    std::optional<test::RunResult> update(const Env& env, test::StalledMount* mount = nullptr) {
        Env all = release_.env(home());
        all.insert(env.begin(), env.end());
        const test::ChildExec child({test::launcher_binary(), "--update"}, all, logs_ / "out", logs_ / "err");
        const pid_t pid = ::fork();
        if (pid < 0) return std::nullopt;
        if (pid == 0) child.exec();
        int status = 0;
        const bool ended = test::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended) {
            if (mount) mount->abort();
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            return std::nullopt;
        }
        return test::RunResult{test::exit_code_of(status), read_file(logs_ / "out"), read_file(logs_ / "err")};
    }

    fs::path home() const { return root_ / "home"; }

    test::TempDir root_, logs_;
    test::ReleaseServer release_{root_ / "serve"};
};

// Preloads the stand-in that answers as a kernel without lookups only in its cache does.
const Env OLD_KERNEL = {{"LD_PRELOAD", ORVANE_OPENAT2_SHIM},
                        {"ORVANE_OPENAT2_NO_CACHED", "1"},
                        {"ASAN_OPTIONS", "verify_asan_link_order=0"}};

// A program of the player's that is only the words on its command line: it says it has
// started, then waits without touching what they name.
std::vector<std::string> naming(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/sh", "-c", ": > \"$0\"; sleep 600", "{ready}"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// A path on the stalled mount, directly or through a link in the working folder: the update
// swaps in the new build, on this kernel and on one without cached lookups. A file of the
// build named after them still holds it.
TEST_F(NamedPaths, AStalledMountHoldsNeitherTheCheckNorTheUpdate) {
    if (::geteuid() != 0) GTEST_SKIP() << "a FUSE mount needs root's rights";
    test::StalledMount mount(root_ / "stalled");
    if (!mount.made()) GTEST_SKIP() << "no FUSE mount here";
    fs::create_directory_symlink(root_ / "stalled", home() / "link");
    const std::vector<std::string> stalled = {(root_ / "stalled" / "level.txt").string(), "link/data/level.txt"};

    for (const auto& [kernel, env] : {std::pair{"this kernel", Env{}}, std::pair{"an older kernel", OLD_KERNEL}}) {
        SCOPED_TRACE(kernel);
        install_old_build();
        const auto before = test::snapshot(home() / "game");
        {
            auto args = stalled;
            args.push_back((home() / "game" / "data" / "level.txt").string());
            test::StartedGame game(naming(args), home());
            const auto r = update(env, &mount);
            ASSERT_TRUE(r) << "--update waits on the stalled mount";
            EXPECT_EQ(r->exit_code, 1);
            EXPECT_EQ(r->err, test::UPDATE_REFUSED_GAME_RUNS);
            EXPECT_TRUE(test::snapshot(home() / "game") == before);
        }
        test::StartedGame game(naming(stalled), home());
        const auto r = update(env, &mount);
        ASSERT_TRUE(r) << "--update waits on the stalled mount";
        EXPECT_EQ(r->exit_code, 0) << r->err;
        EXPECT_TRUE(test::snapshot(home() / "game") == test::snapshot(root_ / "src")) << "the build was not replaced";
    }
}

// A stalled mount inside the installed build: the check, the swap and the clean-up of the old
// build ask nothing of it. The new build is in place; the old one stays where the mount holds it.
TEST_F(NamedPaths, AStalledMountInsideTheBuildHoldsNoUpdate) {
    if (::geteuid() != 0) GTEST_SKIP() << "a FUSE mount needs root's rights";
    test::StalledMount mount(home() / "game" / "mods");
    if (!mount.made()) GTEST_SKIP() << "no FUSE mount here";
    const auto r = update({}, &mount);
    ASSERT_TRUE(r) << "--update waits on the stalled mount";
    EXPECT_EQ(r->exit_code, 0) << r->err;
    EXPECT_EQ(read_file(home() / "game" / "orvane.exe"), read_file(root_ / "src" / "orvane.exe"));
    // The mount went along with the old build.
    mount.abort();
    ::umount2((home() / "game.old" / "mods").c_str(), MNT_DETACH);
}

// The openat2 calls of the launchers that wrote to `file`.
long calls_in(const fs::path& file) {
    std::istringstream lines(read_file(file));
    long pid = 0, calls = 0, total = 0;
    while (lines >> pid >> calls) total += calls;
    return total;
}

// One process's command line costs the update a few lookups whatever it holds: here 150,000
// arguments that each lead through forty links of two thousand components, or 50,000 different
// ones that each end in a build file's name and so pass the name check. Counted by a
// stand-in for the C library's syscall(), which ends a launcher past 5,000 calls; the rest
// of the machine's processes cost a few.
TEST_F(NamedPaths, ACostlyCommandLineCostsTheUpdateFewLookups) {
    const auto links = root_ / "links";
    fs::create_directories(links);
    std::string dots;
    for (int i = 0; i < 2000; ++i) dots += "./";
    for (int i = 0; i < 40; ++i) fs::create_symlink(dots + "l" + std::to_string(i + 1), links / ("l" + std::to_string(i)));
    const std::vector<std::string> costly(150'000, "l0");
    std::vector<std::string> named_like_the_build;
    for (int i = 0; i < 50'000; ++i) named_like_the_build.push_back("d" + std::to_string(i) + "/level.txt");
    const Env counted = {{"LD_PRELOAD", ORVANE_OPENAT2_SHIM},
                         {"ORVANE_OPENAT2_COUNT", (root_ / "calls").string()},
                         {"ORVANE_OPENAT2_MOST", "5000"},
                         {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exit_code;
    };
    const std::vector<Case> cases = {
        {"a build file among the first", [&] {
             auto args = costly;
             args.insert(args.begin() + 2, (home() / "game" / "data" / "level.txt").string());
             return args;
         }(), 1},
        {"only the costly arguments", costly, 0},
        {"different arguments named like a build file", named_like_the_build, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        install_old_build();
        fs::remove(root_ / "calls");
        test::StartedGame game(naming(c.args), links);
        const auto r = update(counted);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->exit_code, c.exit_code) << r->err;
        if (c.exit_code != 0) EXPECT_EQ(r->err, test::UPDATE_REFUSED_GAME_RUNS);
        else EXPECT_TRUE(test::snapshot(home() / "game") == test::snapshot(root_ / "src"));
        EXPECT_LT(calls_in(root_ / "calls"), 1000) << "openat2 calls of the launcher";
    }
}

}  // namespace
}  // namespace orvane
