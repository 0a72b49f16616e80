#include "platform/file_lock.hpp"

#include "lock_holder.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orvane::platform
