#include "platform/file_lock.hpp"

#include "lock_holder.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <sstream>
#include <thread>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(FileLock, OneHolderAtATimeAcrossProcesses) {
    test::TempDir dir;
    const auto file = dir / "data.lock";
    {
        auto first = FileLock::try_acquire(file);
        ASSERT_TRUE(first && *first) << (first ? "" : first.error());
        auto second = FileLock::try_acquire(file);
        ASSERT_TRUE(second);
        EXPECT_FALSE(*second) << "a second open of the file does not get the lock";
    }
    auto again = FileLock::try_acquire(file);
    ASSERT_TRUE(again && *again) << "dropped, the lock is free again";
    again->reset();

    test::LockHolder other(file);
    auto busy = FileLock::try_acquire(file);
    ASSERT_TRUE(busy);
    EXPECT_FALSE(*busy) << "another process holds it";
    other.release();
    auto after_kill = FileLock::try_acquire(file);
    EXPECT_TRUE(after_kill && *after_kill) << "a killed holder leaves no lock behind";
    EXPECT_TRUE(fs::exists(file));
}

TEST(FileLock, NeverThroughALink) {
    test::TempDir dir;
    test::write_file(dir / "target", "keep");
    fs::create_symlink(dir / "target", dir / "data.lock");
    fs::create_symlink(dir / "missing", dir / "dangling.lock");
    EXPECT_EQ(FileLock::try_acquire(dir / "data.lock").error(), "Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(FileLock::try_acquire(dir / "dangling.lock").error(), "Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(test::read_file(dir / "target"), "keep");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// Shared holders (started games) share it; an exclusive holder in another process (a swap) keeps
// a shared attempt out, which waits out its patience, then gives up instead of blocking.
TEST(FileLock, ASharedAttemptWaitsForAnExclusiveHolderNoLongerThanItsPatience) {
    test::TempDir dir;
    const auto file = dir / "game.lock";
    {
        auto first = FileLock::try_acquire_shared(file);
        ASSERT_TRUE(first && *first) << (first ? "" : first.error());
        auto second = FileLock::try_acquire_shared(file);
        EXPECT_TRUE(second && *second) << "shared holders share it";
        auto exclusive = FileLock::try_acquire(file);
        ASSERT_TRUE(exclusive);
        EXPECT_FALSE(*exclusive) << "no exclusive holder beside shared ones";
    }

    test::LockHolder swap(file);
    ::alarm(60);  // a blocking attempt ends the test run instead of stalling it
    for (const auto patience : {std::chrono::milliseconds(0), std::chrono::milliseconds(300)}) {
        const auto start = std::chrono::steady_clock::now();
        auto shared = FileLock::try_acquire_shared(file, patience);
        const auto waited = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(shared) << shared.error();
        EXPECT_FALSE(*shared) << "patience " << patience.count() << " ms";
        EXPECT_GE(waited, patience) << "gave up before its patience was spent";
    }
    ::alarm(0);
    swap.release();
    auto after = FileLock::try_acquire_shared(file);
    EXPECT_TRUE(after && *after);
}

// Whether the thread is in a sleep of the system's right now.
bool sleeping(pid_t tid) {
    std::istringstream call(test::read_file(fs::path("/proc/self/task") / std::to_string(tid) / "syscall"));
    long number = -1;
    call >> number;
    return number == SYS_clock_nanosleep || number == SYS_nanosleep;
}

// A holder that lets go while an attempt waits for it: the attempt gets the lock, long before
// its patience is spent. The holder lets go only once the attempt is seen sleeping between two
// tries.
TEST(FileLock, ASharedAttemptGetsTheLockWhenTheHolderLetsGoDuringItsWait) {
    if (test::read_file("/proc/thread-self/syscall").empty()) GTEST_SKIP() << "no system call shown in /proc";
    test::TempDir dir;
    const auto file = dir / "game.lock";
    test::LockHolder swap(file);
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    std::expected<std::optional<FileLock>, std::string> got = std::unexpected("never returned");
    ::alarm(300);  // an attempt that does not look again until its hour is up ends the test run
    std::thread attempt([&] {
        tid = ::gettid();
        got = FileLock::try_acquire_shared(file, std::chrono::hours(1));
        done = true;
    });
    const bool waiting = test::eventually([&] { return done || (tid != 0 && sleeping(tid)); });
    swap.release();
    attempt.join();
    ::alarm(0);
    ASSERT_TRUE(waiting) << "the attempt was never seen waiting";
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(*got) << "the lock let go of during the wait was not taken";
}

// NFS emulates flock with a write lock, which needs a descriptor open for writing: where the
// file may be written, the lock's descriptor is open for reading and writing.
TEST(FileLock, TheLockFileIsOpenForWritingWhereItMayBe) {
    test::TempDir dir;
    const auto file = dir / "data.lock";
    auto lock = FileLock::try_acquire(file);
    ASSERT_TRUE(lock && *lock) << (lock ? "" : lock.error());
    std::optional<int> access;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(it->path(), link_ec) != file) continue;
        std::istringstream info(test::read_file("/proc/self/fdinfo" / it->path().filename()));
        for (std::string line; std::getline(info, line);)
            if (line.starts_with("flags:")) access = std::stoi(line.substr(6), nullptr, 8) & O_ACCMODE;
    }
    ASSERT_TRUE(access) << "no descriptor of the lock file";
    EXPECT_EQ(*access, O_RDWR);
}

// Where writing is refused, the file is opened for reading alone: a lock file the player can
// only read still locks. Root may write anything, so as root the attempt runs in a child that has become "nobody".
TEST(FileLock, AReadOnlyLockFileStillLocks) {
    test::TempDir dir;
    const auto file = dir / "data.lock";
    test::write_file(file, "");
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                 ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(3);
        auto lock = FileLock::try_acquire(file);
        if (!lock) {
            std::fprintf(stderr, "%s\n", lock.error().c_str());
            ::_exit(2);
        }
        ::_exit(*lock ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "couldn't become another user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the read-only file was not locked";
}

// A lock file made immutable or append-only (chattr +i, +a) refuses to be opened for writing
// with EPERM, even to root: it is opened for reading and still locks, exclusively (the updaters'
// "launcher.lock") and shared (a started game's "game.lock").
TEST(FileLock, AnImmutableOrAppendOnlyLockFileStillLocks) {
    for (const char* flag : {"i", "a"}) {
        SCOPED_TRACE(std::string("chattr +") + flag);
        test::TempDir dir;
        struct Clear {
            std::vector<fs::path> files;
            std::string flag;
            ~Clear() {
                for (const auto& file : files) test::run_program({"chattr", "-" + flag, file.string()});
            }
        } clear{{}, flag};
        for (const char* name : {"launcher.lock", "game.lock"}) {
            const auto file = dir / name;
            test::write_file(file, "");
            const auto set = test::run_program({"chattr", std::string("+") + flag, file.string()});
            if (set.exit_code != 0) GTEST_SKIP() << "chattr +" << flag << " refused here: " << set.err;
            clear.files.push_back(file);
        }

        auto lock = FileLock::try_acquire(dir / "launcher.lock");
        ASSERT_TRUE(lock) << lock.error();
        ASSERT_TRUE(*lock);
        auto second = FileLock::try_acquire(dir / "launcher.lock");
        ASSERT_TRUE(second) << second.error();
        EXPECT_FALSE(*second) << "the lock taken through the read-only descriptor holds";

        auto shared = FileLock::try_acquire_shared(dir / "game.lock");
        ASSERT_TRUE(shared) << shared.error();
        ASSERT_TRUE(*shared);
        auto exclusive = FileLock::try_acquire(dir / "game.lock");
        ASSERT_TRUE(exclusive) << exclusive.error();
        EXPECT_FALSE(*exclusive) << "the shared lock holds";
    }
}

// Whatever stands at the lock file's path, the attempt returns at once and never locks
// something other than a regular file of its own.
TEST(FileLock, OnlyARegularFileLocksAndNothingBlocks) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.lock").c_str(), 0644), 0);
    fs::create_directory(dir / "folder.lock");
    struct Case {
        const char* name;
        const char* error;
    };
    ::alarm(20);  // a hang ends the test run instead of stalling it
    for (const auto& c : {Case{"fifo.lock", "Invalid argument (os error 22)"},
                          Case{"folder.lock", "Is a directory (os error 21)"}}) {
        auto lock = FileLock::try_acquire(dir / c.name);
        ASSERT_FALSE(lock && *lock) << c.name << " was locked";
        if (!lock) EXPECT_EQ(lock.error(), c.error) << c.name;
        else ADD_FAILURE() << c.name << " counted as held elsewhere";
    }
    ::alarm(0);
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.lock"));
    EXPECT_TRUE(fs::is_empty(dir / "folder.lock"));
}

}  // namespace
}  // namespace orvane::platform
