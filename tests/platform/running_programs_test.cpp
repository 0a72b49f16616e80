#include "platform/running_programs.hpp"

#include "bind_mount.hpp"
#include "common/unique_fd.hpp"
#include "file_user.hpp"
#include "quiet_mapper.hpp"
#include "running_copy.hpp"
#include "stalled_mount.hpp"
#include "started_game.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <atomic>
#include <iostream>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

const auto busy = std::unexpected(std::string("Device or resource busy (os error 16)"));

// Either kind of program counts: one whose main thread has ended names its executable only
// through its remaining threads.
TEST(RunningPrograms, AProgramRunningFromTheFolderOrBelowMakesItBusy) {
    using Kind = test::RunningCopy::Kind;
    for (const Kind kind : {Kind::Whole, Kind::MainThreadEnded}) {
        SCOPED_TRACE(kind == Kind::Whole ? "whole" : "main thread ended");
        test::TempDir dir;
        fs::create_directories(dir / "game");
        fs::create_directory_symlink(dir / "game", dir / "linked-game");
        EXPECT_TRUE(ensure_no_program_runs_from(dir / "game"));

        test::RunningCopy nested(dir / "game" / "bin" / "tool", kind);
        EXPECT_EQ(ensure_no_program_runs_from(dir / "game"), busy);
        EXPECT_EQ(ensure_no_program_runs_from(dir / "linked-game"), busy) << "the folder's link is resolved";
        EXPECT_EQ(ensure_no_program_runs_from(dir / "game" / "bin"), busy);
        nested.stop();
        EXPECT_TRUE(ensure_no_program_runs_from(dir / "game"));

        // Beside the folder, under a name that merely starts like it, is not inside.
        test::RunningCopy beside(dir / "game2" / "orvane.exe", kind);
        EXPECT_TRUE(ensure_no_program_runs_from(dir / "game"));
        EXPECT_TRUE(ensure_no_program_runs_from(dir / "none")) << "a missing folder holds nothing that runs";
    }
}

// A game whose program is not its own file still uses the build: a script run by the shell, a
// program the loader started, a file held open or mapped. Only "game" itself and what lies
// below it count, not the folders beside it.
TEST(RunningPrograms, AProcessUsingAFileOfTheFolderMakesItBusy) {
    using Kind = test::RunningCopy::Kind;
    using Use = test::FileUser::Use;
    struct Case {
        std::variant<Kind, Use> how;
        const char* file;
        bool busy;
    };
    for (const auto& c : {Case{Kind::Script, "game/start.sh", true},
                          Case{Kind::Loader, "game/bin/orvane.exe", true},
                          Case{Use::Hold, "game/data/level.txt", true},
                          Case{Use::Hold, "game", true},
                          Case{Use::Map, "game/data/level.txt", true},
                          Case{Kind::Script, "game2/start.sh", false},
                          Case{Kind::Loader, "game.old/orvane.exe", false},
                          Case{Use::Hold, "game.old/data/level.txt", false},
                          Case{Use::Map, "game2/data/level.txt", false}}) {
        SCOPED_TRACE(c.file);
        test::TempDir dir;
        fs::create_directories(dir / "game");
        const auto file = dir / c.file;
        std::optional<test::RunningCopy> program;
        std::optional<test::FileUser> user;
        if (const auto* kind = std::get_if<Kind>(&c.how)) {
            program.emplace(file, *kind);
        } else {
            if (!fs::exists(file)) test::write_file(file, "level");
            user.emplace(file, std::get<Use>(c.how));
        }
        if (c.busy) EXPECT_EQ(ensure_no_program_runs_from(dir / "game"), busy);
        else EXPECT_TRUE(ensure_no_program_runs_from(dir / "game"));
    }

    // The system writes a newline in the path of a mapped file as "\012".
    test::TempDir dir;
    const auto game = dir / "new\nline" / "game";
    test::write_file(game / "level.txt", "level");
    test::FileUser user(game / "level.txt", Use::Map);
    EXPECT_EQ(ensure_no_program_runs_from(game), busy);
}

// "{dir}" in an argument: the test's folder, which holds "game", "game2" and "game.old".
std::vector<std::string> in_dir(std::vector<std::string> argv, const fs::path& dir) {
    for (auto& arg : argv)
        if (const auto at = arg.find("{dir}"); at != std::string::npos) arg.replace(at, 5, dir.string());
    return argv;
}

// A program that says it has started and waits; its other arguments are only words to it.
const std::vector<std::string> waiter = {"/usr/bin/python3", "-c",
                                         "import sys, time\nopen(sys.argv[1], 'w').close()\ntime.sleep(600)\n",
                                         "{ready}"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A game that none of its open files shows: an interpreter that has read its script and
// closed it, a program whose working folder is in the build, a process that only names a
// file of the build on its command line (relative arguments taken from its working folder),
// the game's program run through a hard link. Folders beside "game" never count.
TEST(RunningPrograms, AGameKnownByItsFoldersItsArgumentsOrItsFilesIdentityMakesItBusy) {
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        const char* cwd;  // below the test's folder; none: the test's own
        bool busy;
    };
    const std::vector<Case> cases = {
        {"python3 script", {"/usr/bin/python3", "{dir}/game/main.py", "{ready}"}, nullptr, true},
        {"perl script", {"/usr/bin/perl", "{dir}/game/main.pl", "{ready}"}, nullptr, true},
        {"node script", {"/usr/bin/node", "{dir}/game/main.js", "{ready}"}, nullptr, true},
        {"working folder", {ORVANE_FILE_USER, "{ready}"}, "game/data", true},
        {"absolute argument", waiter + std::vector<std::string>{"{dir}/game/data/level.txt"}, nullptr, true},
        {"argument relative to the working folder", waiter + std::vector<std::string>{"game/data/level.txt"}, "", true},
        {"the folder as an argument", waiter + std::vector<std::string>{"game"}, "", true},
        {"hard link of the program", {"{dir}/linked-tool", "{ready}"}, nullptr, true},
        {"working folder beside", {ORVANE_FILE_USER, "{ready}"}, "game2", false},
        {"argument below game.old", waiter + std::vector<std::string>{"game.old/x"}, "", false},
        {"absolute argument below game2", waiter + std::vector<std::string>{"{dir}/game2/data/level.txt"}, nullptr,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.argv[0] == "/usr/bin/node" && !fs::exists("/usr/bin/node")) {
            std::cout << "no node here: the node script is left out\n";
            continue;
        }
        test::TempDir dir;
        test::write_file(dir / "game" / "main.py",
                         "import sys, time\nopen(sys.argv[1], 'w').close()\ntime.sleep(600)\n");
        test::write_file(dir / "game" / "main.pl", "open(my $f, '>', $ARGV[0]) or die; close($f); sleep(600);\n");
        test::write_file(dir / "game" / "main.js",
                         "require('fs').writeFileSync(process.argv[2], '');\nsetTimeout(() => {}, 600000);\n");
        test::write_file(dir / "game" / "data" / "level.txt", "level");
        test::write_file(dir / "game2" / "data" / "level.txt", "level");
        test::write_file(dir / "game.old" / "x", "old");
        test::RunningCopy::place(dir / "game" / "bin" / "tool", test::RunningCopy::Kind::Loader);
        fs::create_hard_link(dir / "game" / "bin" / "tool", dir / "linked-tool");
        EXPECT_TRUE(ensure_no_program_runs_from(dir / "game"));

        test::StartedGame game(in_dir(c.argv, dir.path()), c.cwd ? dir / c.cwd : fs::path());
        if (c.busy) EXPECT_EQ(ensure_no_program_runs_from(dir / "game"), busy);
        else EXPECT_TRUE(ensure_no_program_runs_from(dir / "game"));
        game.stop();
        EXPECT_TRUE(ensure_no_program_runs_from(dir / "game"));
    }
}

// A program shaped as a desktop one, with a file of the build behind a thousand other
// descriptors (more than one listing of its descriptors holds) or two thousand other mappings
// (hundreds of reads into its maps). Its command line names the build's file only in a form
// that leads nowhere.
TEST(RunningPrograms, ABuildFileBehindManyDescriptorsOrMappingsMakesItBusy) {
    const std::string script = std::string(test::MAP_QUIETLY_PY) + R"(import resource, time
use, build, other, ready = sys.argv[1], sys.argv[2].replace(':', '/'), sys.argv[3], sys.argv[4]
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
page = os.sysconf('SC_PAGESIZE')
def map_page(path, offset):
    map_quietly(path, page, offset)
if use == 'map':  # mapped first: the later mappings lie below it, before it in maps
    map_page(build, 0)
for i in range(2000):  # every other page: no two merge
    map_page(other, 2 * page * (i % 8))
fds = [os.open(other, os.O_RDONLY) for _ in range(1000)]
if use == 'hold':
    fds.append(os.open(build, os.O_RDONLY))
open(ready, 'w').close()
time.sleep(600)
)";
    for (const auto& [use, is_busy] : {std::pair{"hold", true}, {"map", true}, {"nothing", false}}) {
        SCOPED_TRACE(use);
        test::TempDir dir;
        test::write_file(dir / "game" / "level.txt", "level");
        test::write_file(dir / "other.bin", std::string(16 * 65536, 'x'));
        std::string hidden = (dir / "game" / "level.txt").string();
        std::replace(hidden.begin(), hidden.end(), '/', ':');
        test::StartedGame game({"/usr/bin/python3", "-c", script, use, hidden, (dir / "other.bin").string(), "{ready}"});
        if (is_busy) EXPECT_EQ(ensure_no_program_runs_from(dir / "game"), busy);
        else EXPECT_TRUE(ensure_no_program_runs_from(dir / "game"));
    }
}

// The build's files under other names: the game started from a bind mount of "game" or, in a
// mount namespace of its own, from "game" bound elsewhere; "game" as its root folder; the
// launcher reaching its data folder through a bind mount. Only the files' identity tells.
TEST(RunningPrograms, TheBuildsFilesUnderOtherNamesMakeItBusy) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounts and a change of root need root's rights";
    {
        test::TempDir probe;
        test::BindMount mount(probe.path(), probe / "bound");
        if (!mount.made()) GTEST_SKIP() << "mount --bind is not allowed here";
    }
    const auto place = [](const test::TempDir& dir) {
        test::RunningCopy::place(dir / "game" / "bin" / "tool", test::RunningCopy::Kind::Loader);
        test::write_file(dir / "game2" / "level.txt", "level");
    };
    {
        SCOPED_TRACE("started from a bind mount of game");
        test::TempDir dir;
        place(dir);
        test::BindMount mount(dir / "game", dir / "view");
        test::StartedGame game({(dir / "view" / "bin" / "tool").string(), "{ready}"});
        EXPECT_EQ(ensure_no_program_runs_from(dir / "game"), busy);
        EXPECT_TRUE(ensure_no_program_runs_from(dir / "game2"));
    }
    {
        SCOPED_TRACE("a mount namespace of its own, game bound elsewhere");
        test::TempDir dir;
        place(dir);
        fs::create_directories(dir / "elsewhere");
        test::StartedGame game({"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                "mount --bind \"$0\" \"$1\" && exec \"$1/bin/tool\" \"$2\"",
                                (dir / "game").string(), (dir / "elsewhere").string(), "{ready}"});
        EXPECT_EQ(ensure_no_program_runs_from(dir / "game"), busy);
        EXPECT_TRUE(ensure_no_program_runs_from(dir / "game2"));
    }
    {
        SCOPED_TRACE("the data folder reached through a bind mount");
        test::TempDir dir, other;
        place(dir);
        test::BindMount mount(dir.path(), other / "data");
        test::StartedGame game({(dir / "game" / "bin" / "tool").string(), "{ready}"});
        EXPECT_EQ(ensure_no_program_runs_from(other / "data" / "game"), busy);
        EXPECT_TRUE(ensure_no_program_runs_from(other / "data" / "game2"));
    }
    {
        SCOPED_TRACE("game as the root folder");
        test::TempDir dir;
        place(dir);
        test::StartedGame game({ORVANE_FILE_USER, "{ready}", "root", (dir / "game").string()});
        EXPECT_EQ(ensure_no_program_runs_from(dir / "game"), busy);
        EXPECT_TRUE(ensure_no_program_runs_from(dir / "game2"));
    }
}

// The launcher itself may hold files of the build (the check runs inside it): they never count,
// nor do they when another process names them by the paths that lead to the descriptors of
// whoever follows them ("/dev/fd/N", "/proc/self/...").
TEST(RunningPrograms, TheLaunchersOwnDescriptorsAndMappingsNeverCount) {
    test::TempDir dir;
    test::write_file(dir / "game" / "data" / "level.txt", "level");
    const UniqueFd folder{::open((dir / "game").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    const UniqueFd file{::open((dir / "game" / "data" / "level.txt").c_str(), O_RDONLY | O_CLOEXEC)};
    ASSERT_GE(folder.fd, 0);
    ASSERT_GE(file.fd, 0);
    void* mapped = ::mmap(nullptr, 1, PROT_READ, MAP_PRIVATE, file.fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    EXPECT_TRUE(ensure_no_program_runs_from(dir / "game"));
    test::StartedGame other(waiter + std::vector<std::string>{"/dev/fd/" + std::to_string(file.fd),
                                                              "/proc/self/fd/" + std::to_string(folder.fd)});
    EXPECT_TRUE(ensure_no_program_runs_from(dir / "game"));
    ::munmap(mapped, 1);
}

// The check on a thread of its own: one that waits on a stalled mount fails the test instead
// of holding it, and the mounts are aborted, which ends the wait. None when it did not answer.
std::optional<std::expected<void, std::string>> check_beside(const fs::path& folder,
                                                             std::initializer_list<test::StalledMount*> mounts) {
    std::atomic<bool> done{false};
    std::expected<void, std::string> result;
    std::thread check([&] {
        result = ensure_no_program_runs_from(folder);
        done = true;
    });
    const bool answered = test::eventually([&] { return done.load(); });
    if (!answered)
        for (auto* mount : mounts) mount->abort();
    check.join();
    if (!answered) return std::nullopt;
    return result;
}

// A process may name a path on a file system that never answers, directly or through a link
// in its working folder, and one may be mounted inside the build: the check answers all the
// same, and a file of the build named after such paths still counts.
TEST(RunningPrograms, AStalledMountNeverHoldsTheCheck) {
    if (::geteuid() != 0) GTEST_SKIP() << "a FUSE mount needs root's rights";
    test::TempDir dir;
    test::write_file(dir / "game" / "data" / "level.txt", "level");
    test::StalledMount away(dir / "stalled");
    if (!away.made()) GTEST_SKIP() << "no FUSE mount here";
    test::StalledMount inside(dir / "game" / "mnt");
    ASSERT_TRUE(inside.made());
    fs::create_directory_symlink(dir / "stalled", dir / "link");

    struct Case {
        const char* what;
        std::vector<std::string> args;  // from the test's folder
        bool busy;
    };
    const std::vector<Case> cases = {
        {"absolute", {"{dir}/stalled/level.txt", "{dir}/stalled/data/game"}, false},
        {"relative through a link", {"link/level.txt", "link/data/"}, false},
        {"mounted inside the build", {"game/mnt/level.txt", "{dir}/game/mnt/data/level.txt"}, false},
        {"a build file after them", {"link/level.txt", "{dir}/stalled/level.txt", "game/data/level.txt"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::StartedGame game(in_dir(waiter + c.args, dir.path()), dir.path());
        const auto answer = check_beside(dir / "game", {&away, &inside});
        ASSERT_TRUE(answer) << "the check waits on the stalled mount";
        if (c.busy) EXPECT_EQ(*answer, busy);
        else EXPECT_TRUE(*answer);
    }
}

}  // namespace
}  // namespace orvane::platform
