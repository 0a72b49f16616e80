/*
 * Counts shared flock holds of one file. shared_flocks_in works on text shaped like the kernel's
 * lock table. shared_lock_holders works on live locks taken by helper processes and by this
 * process.
 */
#include "platform/file_lock.hpp"
#include "platform/lock_holders.hpp"

#include "lock_holder.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace orvane::platform {
namespace {

using test::LockHolder;

TEST(LockHolders, ReadFromTheTableOfLocks) {
    const dev_t disk = makedev(0xfe, 0x01);
    // Major 0x103 appears in the table as "103".
    const dev_t wide = makedev(0x103, 0x05);  // the table prints devices in hexadecimal
    const std::string table =
        "1: FLOCK  ADVISORY  READ 812 fe:01:42 0 EOF\n"
        "2: FLOCK  ADVISORY  READ 0 103:05:42 0 EOF\n"
        "3: FLOCK  ADVISORY  WRITE 813 fe:01:42 0 EOF\n"
        "3: -> FLOCK  ADVISORY  READ 814 fe:01:42 0 EOF\n"
        "4: POSIX  ADVISORY  READ 815 fe:01:42 0 EOF\n"
        "5: FLOCK  ADVISORY  READ 816 fe:01:420 0 EOF\n"
        "6: FLOCK  ADVISORY  READ 817 fe:02:42 0 EOF\n"
        "7: OFDLCK ADVISORY  READ -1 fe:01:42 0 EOF\n"
        "8: FLOCK  ADVISORY  READ 818 fe:01:4x2 0 EOF\n"
        "9: FLOCK  ADVISORY  READ";
    struct Case {
        std::initializer_list<dev_t> devs;
        ino_t ino;
        std::size_t holders;
    };
    // For disk and inode 42, only entry 1 counts. Entry 3 is WRITE, its "->" line is a waiter, and
    // entry 4 is POSIX. Entry 5 has inode 420, entry 6 minor 02, and entry 7 is OFDLCK; entries 8
    // and 9 are malformed. Entry 2 matches wide, so both devices give 2.
    for (const auto& c : {Case{{disk}, 42, 1}, Case{{wide}, 42, 1}, Case{{disk, wide}, 42, 2},
                          Case{{disk}, 420, 1}, Case{{disk}, 4, 0}, Case{{makedev(0xfe, 0x03)}, 42, 0}})
        EXPECT_EQ(shared_flocks_in(table, c.devs, c.ino), c.holders) << c.ino;
    EXPECT_EQ(shared_flocks_in("", {disk}, 42), 0u);
}

// Only shared holds of that very file count, whoever took them; an exclusive one (a swap) does not.
TEST(LockHolders, CountsTheSharedHoldsOfThatFile) {
    test::TempDir dir;
    const auto file = dir / "game.lock";
    auto none = shared_lock_holders(file);
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(*none, 0u);
    EXPECT_FALSE(std::filesystem::exists(file)) << "looking creates nothing";

    {
        LockHolder swap(file);
        // An exclusive hold counts for nothing; value_or(99) turns an error into a visible
        // mismatch.
        EXPECT_EQ(shared_lock_holders(file).value_or(99), 0u);
    }
    LockHolder game(file, LockHolder::Kind::Shared);
    LockHolder helper(file, LockHolder::Kind::Shared);
    LockHolder elsewhere(dir / "other.lock", LockHolder::Kind::Shared);
    EXPECT_EQ(shared_lock_holders(file).value_or(99), 2u);
    {
        auto own = FileLock::try_acquire_shared(file);
        ASSERT_TRUE(own && *own);
        // This process's own shared hold counts too, giving 2 + 1.
        EXPECT_EQ(shared_lock_holders(file).value_or(99), 3u);
    }
    // Another name for the same file is the same file; a link is not followed.
    std::filesystem::create_hard_link(file, dir / "hard");
    // A hard link shares the inode and counts both holders. The own hold has ended by now, so the
    // link is the only change.
    EXPECT_EQ(shared_lock_holders(dir / "hard").value_or(99), 2u);
    std::filesystem::create_symlink(file, dir / "soft");
    EXPECT_EQ(shared_lock_holders(dir / "soft").value_or(99), 0u);
    game.release();
    helper.release();
    EXPECT_EQ(shared_lock_holders(file).value_or(99), 0u);
}

}  // namespace
}  // namespace orvane::platform
