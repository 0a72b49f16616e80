#include "platform/fs_ops.hpp"
#include "test_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(RemoveDirAll, ReadOnlyEntriesDoNotStopIt) {
    test::TempDir dir;
    const auto root = dir / "tree";
    test::write_file(root / "a" / "b" / "file.txt", "x");
    test::write_file(root / "ro.txt", "x");
    fs::permissions(root / "ro.txt", fs::perms::owner_read);
    fs::permissions(root / "a" / "b", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(root / "a", fs::perms::none);
    EXPECT_TRUE(remove_dir_all(root));
    EXPECT_FALSE(fs::exists(root));
}

TEST(RemoveDirAll, LinksAreRemovedNotFollowed) {
    test::TempDir dir;
    test::write_file(dir / "outside" / "keep.txt", "keep");
    test::write_file(dir / "tree" / "x.txt", "x");
    fs::create_directory_symlink(dir / "outside", dir / "tree" / "link");
    fs::create_directory_symlink(dir / "outside", dir / "top-link");
    EXPECT_TRUE(remove_dir_all(dir / "tree"));
    EXPECT_TRUE(remove_dir_all(dir / "top-link"));
    EXPECT_EQ(test::read_file(dir / "outside" / "keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "top-link")));
}

TEST(RemoveDirAll, AFileOrALinkWhereTheFolderWasExpectedIsRemovedNothingIsAnError) {
    test::TempDir dir;
    test::write_file(dir / "outside.txt", "keep");
    test::write_file(dir / "file", "x");
    fs::create_symlink(dir / "outside.txt", dir / "file-link");
    for (const char* name : {"file", "file-link"}) {
        EXPECT_TRUE(remove_dir_all(dir / name)) << name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / name))) << name;
    }
    EXPECT_EQ(test::read_file(dir / "outside.txt"), "keep");
    EXPECT_EQ(remove_dir_all(dir / "none"), std::unexpected(std::string("No such file or directory (os error 2)")));
}

// A chain of one-letter folders, made relative to each parent so no path grows long.
void make_chain(const fs::path& top, int depth, const fs::path& link_to) {
    fs::create_directory(top);
    UniqueFd at{::open(top.c_str(), O_RDONLY | O_DIRECTORY)};
    ASSERT_GE(at.fd, 0);
    for (int level = 1; level <= depth; ++level) {
        if (level % 100 == 0) {
            UniqueFd f{::openat(at.fd, "f", O_WRONLY | O_CREAT, 0444)};
            ASSERT_GE(f.fd, 0);
        }
        ASSERT_EQ(::mkdirat(at.fd, "d", level % 250 == 0 ? 0500 : 0755), 0) << level;
        UniqueFd next{::openat(at.fd, "d", O_RDONLY | O_DIRECTORY)};
        ASSERT_GE(next.fd, 0) << level;
        at = std::move(next);
    }
    ASSERT_EQ(::symlinkat(link_to.c_str(), at.fd, "link"), 0);
}

// Few descriptors, as under a desktop's limit, and a tree far deeper than that.
TEST(RemoveDirAll, AnyDepthWithAFewDescriptors) {
    test::TempDir dir;
    test::write_file(dir / "outside.txt", "keep");
    make_chain(dir / "tree", 1600, dir / "outside.txt");
    {
        test::ScopedFileLimit limit(64);
        ASSERT_TRUE(remove_dir_all(dir / "tree"));
    }
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(test::read_file(dir / "outside.txt"), "keep");
}

TEST(CreateDirAll, ExistingFoldersAreFineFilesAreNot) {
    test::TempDir dir;
    EXPECT_TRUE(create_dir_all(dir / "a" / "b" / "c"));
    EXPECT_TRUE(create_dir_all(dir / "a" / "b"));
    test::write_file(dir / "f", "x");
    EXPECT_EQ(create_dir_all(dir / "f"), std::unexpected(std::string("File exists (os error 17)")));
    EXPECT_EQ(create_dir_all(dir / "f" / "g"), std::unexpected(std::string("Not a directory (os error 20)")));
}

}  // namespace
}  // namespace orvane::platform
