// The swap of "game.new" for "game", its roll-back, and what failures leave on disk.
#include "common/unique_fd.hpp"
#include "install/clear_downloads.hpp"
#include "install/swap.hpp"
#include "platform/fs_ops.hpp"
#include "lock_holder.hpp"
#include "running_copy.hpp"
#include "unpack_fixture.hpp"

#include <fcntl.h>
#include <functional>
#include <sys/file.h>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

class SwapTest : public UnpackTest {
protected:
    fs::path new_build() {
        write_file(scratch_.path() / "src" / "orvane.exe", "new build");
        return pack({"zip", "-q", "-r", "{}", "."}, "build.zip");
    }
    BuildFolders folders() const {
        return {home() / "game", home() / "game.new", home() / "game.old", home() / "game.lock"};
    }
    // A swap refused for a running game keeps the installed build and the complete new one.
    void expect_refused_as_running(const fs::path& archive) {
        auto r = install_archive(archive);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(),
                  "Couldn't replace the old build (is the game still running?): Device or resource busy (os error 16)");
        EXPECT_EQ(snapshot(home() / "game"), game_before_);
        EXPECT_EQ(read_file(home() / "game.new" / "orvane.exe"), "new build");
        EXPECT_FALSE(fs::exists(home() / "game.old"));
    }
};

TEST_F(SwapTest, AFirstInstallLeavesOnlyGame) {
    fs::remove_all(home() / "game");
    ASSERT_TRUE(install_archive(new_build()));
    EXPECT_EQ(read_file(home() / "game" / "orvane.exe"), "new build");
    EXPECT_FALSE(fs::exists(home() / "game.new"));
    EXPECT_FALSE(fs::exists(home() / "game.old"));
}

TEST_F(SwapTest, LeftoversOfEarlierFailuresAreCleared) {
    write_file(home() / "game.old" / "stale.txt", "old leftovers");
    write_file(home() / "game.new" / "stale.txt", "new leftovers");
    ASSERT_TRUE(install_archive(new_build()));
    EXPECT_EQ(snapshot(home() / "game"), (std::map<std::string, std::string>{{"orvane.exe", "file:new build"}}));
    EXPECT_FALSE(fs::exists(home() / "game.new"));
    EXPECT_FALSE(fs::exists(home() / "game.old"));
}

// Trees that once outlasted their removal: far deeper than the descriptors at hand, or a
// file where "game.old" or "game.new" should be. They go, and the update goes through.
TEST_F(SwapTest, DeepTreesAndFilesInTheWayClearThemselves) {
    const auto archive = new_build();
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"a deep build is replaced", [&] { ASSERT_TRUE(install_archive(crafted("deep.tar.gz"))); }},
        {"a file at game.old", [&] { write_file(home() / "game.old", "in the way"); }},
        {"a file at game.new", [&] { write_file(home() / "game.new", "in the way"); }},
        {"a link at game.new", [&] { fs::create_directory_symlink(outside_dir(), home() / "game.new"); }},
    };
    test::ScopedFileLimit limit(64);
    for (const auto& [what, prepare] : cases) {
        SetUp();
        prepare();
        auto r = install_archive(archive);
        ASSERT_TRUE(r) << what << ": " << r.error();
        EXPECT_EQ(snapshot(home() / "game"), (std::map<std::string, std::string>{{"orvane.exe", "file:new build"}})) << what;
        EXPECT_FALSE(fs::exists(fs::symlink_status(home() / "game.new"))) << what;
        EXPECT_FALSE(fs::exists(fs::symlink_status(home() / "game.old"))) << what;
        EXPECT_EQ(snapshot(outside_dir()), outside_before_) << what;
    }
}

// What the system refuses to rename or delete, as it does with a running game's files on
// the home system: an append-only "game", or an entry of "game.old" that cannot go.
TEST_F(SwapTest, WhenTheOldBuildCannotBeMovedOrClearedBothBuildsStay) {
    const auto archive = new_build();
    for (const auto& blocked : {home() / "game", home() / "game.old" / "stuck"}) {
        write_file(home() / "game.old" / "stuck" / "f.txt", "cannot go");
        test::ScopedAppendOnly lock(blocked);
        if (!lock.set()) GTEST_SKIP() << "no append-only flag on this file system";
        auto r = install_archive(archive);
        ASSERT_FALSE(r) << blocked;
        EXPECT_EQ(r.error(), "Couldn't replace the old build (is the game still running?): Operation not permitted (os error 1)")
            << blocked;
        EXPECT_EQ(snapshot(home() / "game"), game_before_);
        EXPECT_EQ(read_file(home() / "game.new" / "orvane.exe"), "new build");
    }
}

// A "game.new" left behind that cannot be cleared is never unpacked into.
TEST_F(SwapTest, AGameNewThatCannotBeClearedStopsTheInstall) {
    write_file(home() / "game.new" / "stuck" / "left-over.txt", "from an earlier release");
    test::ScopedAppendOnly lock(home() / "game.new" / "stuck");
    if (!lock.set()) GTEST_SKIP() << "no append-only flag on this file system";
    auto r = install_archive(new_build());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Operation not permitted (os error 1)");
    EXPECT_EQ(snapshot(home() / "game"), game_before_);
    EXPECT_FALSE(fs::exists(home() / "game.new" / "orvane.exe"));
}

TEST_F(SwapTest, AFailedMoveOfTheNewBuildRollsBack) {
    write_file(home() / "game.new" / "orvane.exe", "new build");
    auto rename = [](const fs::path& from, const fs::path& to) -> std::expected<void, std::string> {
        if (from.filename() == "game.new") return std::unexpected(std::string("Permission denied (os error 13)"));
        return platform::rename_path(from, to);
    };
    auto r = swap_in_build(folders(), rename);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Couldn't move the new build into place: Permission denied (os error 13)");
    EXPECT_EQ(snapshot(home() / "game"), game_before_);
    EXPECT_EQ(read_file(home() / "game.new" / "orvane.exe"), "new build");
    EXPECT_FALSE(fs::exists(home() / "game.old"));
}

TEST_F(SwapTest, GameNewThatCannotBeCreatedGivesTheBareSystemText) {
    const auto archive = new_build();
    ScopedEnv env("ORVANE_HOME", (home() / "game" / "orvane.exe").string());
    auto r = install_archive(archive);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not a directory (os error 20)");
    EXPECT_EQ(snapshot(home() / "game"), game_before_);
}

// Cut off between its two renames, a swap leaves the old build aside and no "game".
TEST_F(SwapTest, AnInterruptedSwapGetsTheOldBuildBackEvenWhenTheNextInstallFails) {
    fs::rename(home() / "game", home() / "game.old");
    write_file(home() / "game.new" / "half.txt", "half of a new build");
    write_file(scratch_.path() / "broken.zip", "not an archive");
    auto r = install_archive(scratch_.path() / "broken.zip");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Bad zip: invalid Zip archive: Could not find EOCD");
    expect_game_untouched();

    fs::rename(home() / "game", home() / "game.old");
    restore_interrupted_swap();
    expect_game_untouched();
}

TEST_F(SwapTest, RestoringLeavesAnInstalledBuildAndAStrayOldFolderAlone) {
    write_file(home() / "game.old" / "orvane.exe", "older build");
    restore_interrupted_swap();
    EXPECT_EQ(snapshot(home() / "game"), game_before_);
    EXPECT_EQ(read_file(home() / "game.old" / "orvane.exe"), "older build");

    // A file named "game.old" is no build.
    fs::remove_all(home() / "game.old");
    fs::remove_all(home() / "game");
    write_file(home() / "game.old", "a file");
    restore_interrupted_swap();
    EXPECT_FALSE(fs::exists(home() / "game"));
}

TEST_F(SwapTest, AProgramRunningFromTheBuildStopsTheSwap) {
    const auto archive = new_build();
    fs::remove(home() / "game" / "orvane.exe");
    RunningCopy game(home() / "game" / "orvane.exe");
    game_before_ = snapshot(home() / "game");
    expect_refused_as_running(archive);

    game.stop();
    ASSERT_TRUE(install_archive(archive));
    EXPECT_EQ(read_file(home() / "game" / "orvane.exe"), "new build");
}

// The game the launcher started holds a shared lock on "game.lock" for as long as it or anything
// it started lives, seen or not in the process list: the old build stays.
TEST_F(SwapTest, AGameHoldingItsLockStopsTheSwap) {
    const auto archive = new_build();
    {
        UniqueFd held{::open((home() / "game.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)};
        ASSERT_EQ(::flock(held.fd, LOCK_SH), 0);
        expect_refused_as_running(archive);
    }
    ASSERT_TRUE(install_archive(archive));
    EXPECT_EQ(read_file(home() / "game" / "orvane.exe"), "new build");
    EXPECT_TRUE(fs::is_regular_file(home() / "game.lock")) << "the lock file stays for the next game";
}

// From its look until "game" holds a build again (the new one, or the old one rolled back), the
// swap holds "game.lock" exclusively: a Play in between neither starts a game nor finds no build.
TEST_F(SwapTest, TheGamesLockIsHeldUntilGameHoldsABuildAgain) {
    const auto shared_lock_free = [&] {
        UniqueFd fd{::open((home() / "game.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644)};
        return fd.fd >= 0 && ::flock(fd.fd, LOCK_SH | LOCK_NB) == 0;
    };
    for (const bool placed : {true, false}) {
        SCOPED_TRACE(placed ? "the new build placed" : "the old build rolled back");
        SetUp();
        write_file(home() / "game.new" / "orvane.exe", "new build");
        std::vector<std::string> free_at;  // the renames during which a Play could take the lock
        auto rename = [&](const fs::path& from, const fs::path& to) -> std::expected<void, std::string> {
            if (shared_lock_free()) free_at.push_back(from.filename().string());
            if (!placed && from.filename() == "game.new") return std::unexpected(std::string("Permission denied (os error 13)"));
            return platform::rename_path(from, to);
        };
        EXPECT_EQ(swap_in_build(folders(), rename).has_value(), placed);
        EXPECT_EQ(free_at, std::vector<std::string>{});
        EXPECT_TRUE(shared_lock_free()) << "let go of after the swap";
        if (placed) EXPECT_EQ(read_file(home() / "game" / "orvane.exe"), "new build");
        else EXPECT_EQ(snapshot(home() / "game"), game_before_);
    }
}

// Where the lock file can't be made (a folder in its place), the look for programs of the build
// still stops the swap, and nothing else does.
TEST_F(SwapTest, ALockFileThatCannotBeMadeLeavesTheLookForRunningPrograms) {
    const auto archive = new_build();
    fs::create_directory(home() / "game.lock");
    fs::remove(home() / "game" / "orvane.exe");
    {
        RunningCopy game(home() / "game" / "orvane.exe");
        game_before_ = snapshot(home() / "game");
        expect_refused_as_running(archive);
    }
    ASSERT_TRUE(install_archive(archive));
    EXPECT_EQ(read_file(home() / "game" / "orvane.exe"), "new build");
}

// Between the two renames of another launcher's swap the folders look as after a cut-off one.
TEST_F(SwapTest, StartUpLeavesTheFoldersToTheLauncherHoldingTheDataFolder) {
    fs::rename(home() / "game", home() / "game.old");
    {
        LockHolder other(home() / "launcher.lock");
        restore_interrupted_swap();
        EXPECT_FALSE(fs::exists(home() / "game"));
        EXPECT_EQ(snapshot(home() / "game.old"), game_before_);
    }
    restore_interrupted_swap();
    expect_game_untouched();
}

// Files go, links as links; sub-folders stay. Downloads moved elsewhere through a link are
// no longer the launcher's to empty.
TEST_F(SwapTest, ClearDownloadsDeletesFilesOnly) {
    write_file(home() / "downloads" / "build.zip", "zip");
    write_file(home() / "downloads" / "build.zip.part", "part");
    write_file(home() / "downloads" / "keep" / "inner.txt", "stays");
    fs::create_directories(home() / "downloads" / "empty");
    fs::create_symlink(outside_dir() / "watched.txt", home() / "downloads" / "file-link");
    fs::create_directory_symlink(outside_dir(), home() / "downloads" / "folder-link");
    clear_downloads();
    EXPECT_EQ(snapshot(home() / "downloads"),
              (std::map<std::string, std::string>{{"keep", "dir"}, {"keep/inner.txt", "file:stays"}, {"empty", "dir"}}));
    EXPECT_EQ(snapshot(outside_dir()), outside_before_);

    fs::remove_all(home() / "downloads");
    clear_downloads();  // a missing folder is no error

    write_file(home() / "elsewhere" / "keep.txt", "not the launcher's");
    fs::create_directory_symlink(home() / "elsewhere", home() / "downloads");
    clear_downloads();
    EXPECT_EQ(read_file(home() / "elsewhere" / "keep.txt"), "not the launcher's");
}

}  // namespace
}  // namespace orvane::test
