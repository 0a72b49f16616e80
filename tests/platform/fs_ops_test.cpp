#include "platform/fs_ops.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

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

TEST(RemoveDirAll, AFileOrNothingIsAnError) {
    test::TempDir dir;
    test::write_file(dir / "file", "x");
    EXPECT_EQ(remove_dir_all(dir / "file"), std::unexpected(std::string("Not a directory (os error 20)")));
    EXPECT_TRUE(fs::exists(dir / "file"));
    EXPECT_EQ(remove_dir_all(dir / "none"), std::unexpected(std::string("No such file or directory (os error 2)")));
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
