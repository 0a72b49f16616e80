// The running check with the data folder on btrfs, where /proc/PID/maps shows a mapped file
// under the file system's device while stat gives the device of its subvolume, and every
// subvolume numbers its inodes alike.
#include "platform/running_programs.hpp"

#include "bind_mount.hpp"
#include "btrfs_image.hpp"
#include "quiet_mapper.hpp"
#include "started_game.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

const auto busy = std::unexpected(std::string("Device or resource busy (os error 16)"));

ino_t inode_of(const fs::path& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

// The player's home and the system on subvolumes of one btrfs file system, as distributions
// lay them out; the build in the data folder below the home.
class RunningProgramsOnBtrfs : public testing::Test {
protected:
    void SetUp() override {
        if (!image_.mounted()) GTEST_SKIP() << image_.refusal();
        image_.subvolume("home");
        image_.subvolume("system");
        write_file(game() / "lib" / "libgame.so", "library");
        write_file(game() / "orvane.exe", "program");
        ASSERT_TRUE(ensure_no_program_runs_from(game()));
    }
    fs::path game() const { return image_.root() / "home" / "data" / "game"; }
    static void write_file(const fs::path& path, const std::string& bytes) { test::write_file(path, bytes); }

    test::BtrfsImage image_;
    test::TempDir outside_;  // views of the build from elsewhere
};

// A sandbox shows "game" under another name: a bind mount in the player's own mount
// namespace, or one in a namespace of the game's own, at a path that in the launcher's
// namespace holds nothing. Only the mapping's identity tells that the library is the build's.
TEST_F(RunningProgramsOnBtrfs, ALibraryOfTheBuildMappedThroughAnotherViewMakesItBusy) {
    {
        SCOPED_TRACE("a bind mount of game");
        const auto view = outside_ / "view";
        test::BindMount mount(game(), view);
        ASSERT_TRUE(mount.made());
        test::StartedGame sandboxed(test::quiet_mapper((view / "lib" / "libgame.so").string()));
        EXPECT_EQ(ensure_no_program_runs_from(game()), busy);
        sandboxed.stop();
        EXPECT_TRUE(ensure_no_program_runs_from(game()));
    }
    {
        SCOPED_TRACE("game bound in a mount namespace of its own");
        const auto elsewhere = outside_ / "elsewhere";
        fs::create_directories(elsewhere);
        auto argv = test::quiet_mapper((elsewhere / "lib" / "libgame.so").string());
        argv.insert(argv.begin(), {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                   "mount --bind \"$0\" \"$1\" && shift && exec \"$@\"", game().string(),
                                   elsewhere.string()});
        test::StartedGame sandboxed(argv);
        EXPECT_EQ(ensure_no_program_runs_from(game()), busy);
        sandboxed.stop();
        EXPECT_TRUE(ensure_no_program_runs_from(game()));
    }
}

// A file of the system's subvolume with the inode number of the build's library shows in
// maps as the same device and inode: it is not the build's, or any process mapping it would
// hold back every update.
TEST_F(RunningProgramsOnBtrfs, AnotherSubvolumesFileWithTheSameInodeIsNotTheBuilds) {
    const ino_t wanted = inode_of(game() / "lib" / "libgame.so");
    fs::path twin;
    for (int i = 0; twin.empty() && i < 1000; ++i) {
        const auto file = image_.root() / "system" / ("lib" + std::to_string(i) + ".so");
        write_file(file, "system library");
        if (inode_of(file) == wanted) twin = file;
    }
    ASSERT_FALSE(twin.empty()) << "no file of the system's subvolume got inode " << wanted;
    test::StartedGame other(test::quiet_mapper(twin.string()));
    EXPECT_TRUE(ensure_no_program_runs_from(game()));
}

}  // namespace
}  // namespace orvane::platform
