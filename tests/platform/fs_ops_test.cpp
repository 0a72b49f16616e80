/*
 * Exercises remove_dir_all and create_dir_all on read-only entries, symbolic links, a non-folder
 * at the given path, a chain far deeper than the descriptor limit, and mounts inside the tree.
 * Errors come back as strings of the form "message (os error N)" and are compared word for word.
 * Mount cases run in a forked child with a private mount namespace. The child writes its outcome
 * to a report file outside the tree, because its mounts vanish when it exits.
 */
#include "platform/fs_ops.hpp"
#include "../install/tree_snapshot.hpp"
#include "test_support.hpp"

#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

// For a non-root user, "a" with no permissions cannot be listed and "a/b" cannot be written until
// their modes change, so the removal must work through both.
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

// One link sits inside the tree and one is the top path itself; in both cases only the link goes,
// and the folder it points to keeps its file.
TEST(RemoveDirAll, LinksAreRemovedNotFollowed) {
    test::TempDir dir;
    test::write_file(dir / "outside" / "keep.txt", "keep");
    test::write_file(dir / "tree" / "x.txt", "x");
    fs::create_directory_symlink(dir / "outside", dir / "tree" / "link");
    fs::create_directory_symlink(dir / "outside", dir / "top-link");
    EXPECT_TRUE(remove_dir_all(dir / "tree"));
    EXPECT_TRUE(remove_dir_all(dir / "top-link"));
    EXPECT_EQ(test::read_file(dir / "outside" / "keep.txt"), "keep");
    // symlink_status looks at the link itself, since its target still exists.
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
    // A missing path is an error (ENOENT), not a success.
    EXPECT_EQ(remove_dir_all(dir / "none"), std::unexpected(std::string("No such file or directory (os error 2)")));
}

// A chain of one-letter folders, made relative to each parent so no path grows long.
void make_chain(const fs::path& top, int depth, const fs::path& link_to) {
    // Each level is reached by openat from the previous one's descriptor, so only about two
    // descriptors are open at a time and no full path is ever formed. For 1600 levels this makes
    // 16 read-only files "f" (every 100th level) and 6 folders of mode 0500 (levels 250, 500, …
    // 1500). The bottom level holds a link that points out of the tree.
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
        // 64 descriptors against 1600 levels: a removal holding one descriptor per level would run
        // out. The limit ends with the block, before the checks.
        test::ScopedFileLimit limit(64);
        ASSERT_TRUE(remove_dir_all(dir / "tree"));
    }
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(test::read_file(dir / "outside.txt"), "keep");
}

// Runs `body` in a child with a mount namespace of its own, so that its mounts vanish with
// it; the child's exit code, or none where the system allows no such namespace.
std::optional<int> in_mount_namespace(const std::function<int()>& body) {
    // Exit code 77 means the namespace could not be made, and yields nullopt; a body returning 77
    // (a failed mount) is read the same way, so that case is skipped. The recursive MS_PRIVATE
    // keeps the child's mounts from reaching the parent's namespace. A failed fork or an abnormal
    // end gives -1, which fails the caller's check.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    if (WEXITSTATUS(status) == 77) return std::nullopt;
    return WEXITSTATUS(status);
}

// Another file system mounted in the tree, or the same one bound there again (same device
// number): its files are never the tree's. What it holds stays, and so does the way to it,
// with the error of a folder that cannot go.
TEST(RemoveDirAll, NeverCrossesIntoAMount) {
    struct Case {
        std::string what;
        std::string mounted;  // relative to the tree; "" for the tree itself
        bool tmpfs;
        std::map<std::string, std::string> left;  // of the tree, once the mount has gone (what it hid shows again)
    };
    // Every case expects EBUSY with the mount's contents kept. Once the namespace is gone, only
    // what the mount hid remains beside the folders leading to it. For example, in the first case
    // a/b/y.txt, a/z.txt, mods and w.txt are removed, but a/b/mods/x.txt shows again. A mount at
    // the tree itself leaves the tree untouched.
    const std::vector<Case> cases = {
        {"a folder bound deep inside", "a/b/mods", false, {{"a", "dir"}, {"a/b", "dir"}, {"a/b/mods", "dir"}, {"a/b/mods/x.txt", "file:the tree's"}}},
        {"a tmpfs inside", "mods", true, {{"mods", "dir"}, {"mods/x.txt", "file:the tree's"}}},
        {"a file bound inside", "a/save.txt", false, {{"a", "dir"}, {"a/save.txt", "file:"}}},
        {"a folder bound at the tree itself", "", false, {}},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const auto tree = dir / "tree";
        test::write_file(dir / "outside" / "keep.txt", "keep");
        test::write_file(dir / "outside" / "sub" / "deep.txt", "deep");
        test::write_file(dir / "outside.txt", "keep");
        for (const char* name : {"a/b/mods/x.txt", "a/b/y.txt", "a/z.txt", "mods/x.txt", "w.txt", "a/save.txt"})
            test::write_file(tree / name, "the tree's");
        const auto target = tree / c.mounted;
        // Bind-mounting a file needs an existing file as its target, so one is written before the
        // mount.
        const bool file = c.mounted.ends_with(".txt");
        if (file) test::write_file(target, "");
        const auto report = dir / "report.txt";
        const auto code = in_mount_namespace([&] {
            const auto source = file ? dir / "outside.txt" : dir / "outside";
            if (c.tmpfs ? ::mount("tmpfs", target.c_str(), "tmpfs", 0, "size=64k") != 0
                        : ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return 77;
            // A fresh tmpfs is empty, so the file that must survive is written only after
            // mounting.
            if (c.tmpfs) test::write_file(target / "keep.txt", "keep");
            const auto removed = remove_dir_all(tree);
            const bool kept = test::read_file(file ? target : target / "keep.txt") == "keep";
            test::write_file(report, (removed ? std::string("removed") : removed.error()) + (kept ? ", kept" : ", lost"));
            return 0;
        });
        if (!code) GTEST_SKIP() << "no mount namespace here";
        ASSERT_EQ(*code, 0) << c.what;
        EXPECT_EQ(test::read_file(report), "Device or resource busy (os error 16), kept") << c.what;
        EXPECT_EQ(test::snapshot(dir / "outside"),
                  (std::map<std::string, std::string>{{"keep.txt", "file:keep"}, {"sub", "dir"}, {"sub/deep.txt", "file:deep"}}))
            << c.what;
        EXPECT_EQ(test::read_file(dir / "outside.txt"), "keep") << c.what;
        if (c.mounted.empty()) EXPECT_EQ(test::read_file(tree / "w.txt"), "the tree's");
        else EXPECT_EQ(test::snapshot(tree), c.left) << c.what;
    }
}

// Folders that already exist at any level are fine. A file at the path gives EEXIST, and a file
// standing as a parent gives ENOTDIR.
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
