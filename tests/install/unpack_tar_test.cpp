// Gzip tar archives through install_archive: real archives made by `tar`, and hand-made ones.
#include "unpack_fixture.hpp"

#include <sys/stat.h>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// Groups the tar cases on the UnpackTest fixture, which gives each test a fresh home with an old
// build and the crafted archives.
class TarTest : public UnpackTest {};

// lstat describes a link itself, not its target. A failed call is reported as a test failure and
// leaves the zeroed struct.
struct stat stat_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

TEST_F(TarTest, ARealTarArchiveBecomesTheGameFolder) {
    const auto src = scratch_.path() / "src";
    write_file(src / "orvane.exe", "#!/bin/sh\necho new\n");
    // 200000 bytes spans many 512-byte tar blocks.
    write_file(src / "data" / "level.txt", std::string(200000, 'l'));
    write_file(src / "data" / "ro.txt", "read-only");
    fs::create_directories(src / "empty");
    fs::create_symlink("data/level.txt", src / "level-link");
    fs::permissions(src / "orvane.exe", fs::perms::owner_all | fs::perms::group_read);
    fs::permissions(src / "data" / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
    // A sparse file: holes come back as zeros.
    {
        auto f = src / "data" / "sparse.bin";
        write_file(f, "");
        // The file is 8 MiB of holes. dd then writes 7 random bytes at offset 3000000 without
        // truncating, and tar --sparse stores the result as a sparse entry.
        fs::resize_file(f, 8 * 1024 * 1024);
    }
    auto r = run_program({"sh", "-c", "dd if=/dev/urandom of=data/sparse.bin bs=1 count=7 seek=3000000 conv=notrunc 2>/dev/null"},
                         {}, src);
    ASSERT_EQ(r.exit_code, 0);
    // --mtime gives every entry the time 1500000000, which the check of level.txt relies on.
    const auto archive = pack({"tar", "--sparse", "--mtime=@1500000000", "-czf", "{}", "."}, "build.tar.gz");

    ASSERT_TRUE(install_archive(archive));
    const auto game = home() / "game";
    // snapshot compares file contents, folders and link targets; modes and times are checked
    // separately below.
    EXPECT_EQ(snapshot(game), snapshot(src));
    EXPECT_FALSE(fs::exists(home() / "game.new"));
    EXPECT_FALSE(fs::exists(home() / "game.old"));
    // Only the owner-write bit of a mode counts; times come from the entries.
    EXPECT_EQ(stat_of(game / "data" / "ro.txt").st_mode & 0222, 0u);
    EXPECT_NE(stat_of(game / "orvane.exe").st_mode & 0200, 0u);
    // The source had owner execute set, but only the write bit of an entry's mode is kept, so the
    // execute bit is clear.
    EXPECT_EQ(stat_of(game / "orvane.exe").st_mode & 0100, 0u);
    EXPECT_EQ(stat_of(game / "data" / "level.txt").st_mtime, 1500000000);
    EXPECT_TRUE(fs::is_symlink(game / "level-link"));
}

TEST_F(TarTest, AnyEndingGzipTarWorks) {
    write_file(scratch_.path() / "src" / "orvane.exe", "game");
    // The gzip tar ending is matched regardless of case. SetUp runs again so each name starts from
    // the old build.
    for (const std::string name : {"build.TGZ", "Build.Tar.Gz"}) {
        SetUp();
        ASSERT_TRUE(install_archive(pack({"tar", "-czf", "{}", "orvane.exe"}, name))) << name;
        EXPECT_EQ(read_file(home() / "game" / "orvane.exe"), "game");
    }
}

// names.tar.gz holds entries with parent steps, absolute roots, drive prefixes and leading "./";
// the expected map is what remains once these are skipped or dropped.
TEST_F(TarTest, ParentEntriesAreSkippedRootsAndDrivesDropped) {
    ASSERT_TRUE(install_archive(crafted("names.tar.gz")));
    const std::map<std::string, std::string> expected = {
        {"orvane.exe", "file:#!/bin/sh\necho game\n"},
        {"abs.txt", "file:abs"},
        {"drive.txt", "file:drive"},
        {"dot.txt", "file:dot"},
        {"sub", "dir"},
        {"sub/inner.txt", "file:inner"},
    };
    EXPECT_EQ(snapshot(home() / "game"), expected);
    // This scans the whole suite folder, including the watched folder, so a skipped entry cannot
    // have been written anywhere else.
    for (const auto& [path, what] : snapshot(crafted_->path()))
        EXPECT_EQ(path.find("evil"), std::string::npos) << path;
}

TEST_F(TarTest, LinksThatLeadOutsideFailTheUnpacking) {
    // The message names the canonical form of game.new, as the tar reader reports it.
    const std::string outside = "Bad archive: trying to unpack outside of destination path: " + canonical_game_new();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"symlink-out.tar.gz", outside},
        {"symlink-out-deep.tar.gz", outside},
        {"symlink-up.tar.gz", outside},
        {"symlink-backslash.tar.gz", outside},
        {"hardlink-abs.tar.gz", outside},
        {"hardlink-up.tar.gz", outside},
        {"symlink-folder.tar.gz", "Bad archive: failed to unpack `" + canonical_game_new() + "/out`"},
    };
    for (const auto& [name, message] : cases) {
        auto r = install_archive(crafted(name));
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), message) << name;
        expect_game_untouched();
    }
    // The watched folder keeps its owner-write bit, so no entry changed its mode.
    EXPECT_EQ(stat_of(outside_dir()).st_mode & 0200, 0200u);
}

// Started later, the executable must be a file of the build, wherever its links lead.
TEST_F(TarTest, TheExecutableMustEndAtAFileInsideTheBuild) {
    // A link as the executable is refused when it leads outside the build or to a folder.
    for (const std::string name : {"exe-link-abs.tar.gz", "exe-link-up.tar.gz", "exe-link-folder.tar.gz"}) {
        auto r = install_archive(crafted(name));
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), "The download has no orvane.exe") << name;
        expect_game_untouched();
    }
    // A link that ends at a file inside the build is accepted and kept as a link.
    ASSERT_TRUE(install_archive(crafted("exe-link-inside.tar.gz")));
    EXPECT_EQ(fs::read_symlink(home() / "game" / "orvane.exe"), "bin/game.sh");
}

TEST_F(TarTest, AFileReplacesALinkInsteadOfWritingThroughIt) {
    // A file entry that follows a link of the same name removes the link first; otherwise the
    // write would reach the watched folder.
    ASSERT_TRUE(install_archive(crafted("replace-link.tar.gz")));
    EXPECT_FALSE(fs::is_symlink(home() / "game" / "f.txt"));
    EXPECT_EQ(read_file(home() / "game" / "f.txt"), "replaced");
    EXPECT_EQ(snapshot(outside_dir()), outside_before_);
}

TEST_F(TarTest, LinksInsideTheFolderWork) {
    ASSERT_TRUE(install_archive(crafted("links.tar.gz")));
    const auto game = home() / "game";
    EXPECT_EQ(fs::read_symlink(game / "current"), "v1");
    EXPECT_EQ(read_file(game / "v1" / "c.txt"), "C");
    // A hard link entry shares the inode of its target inside the build.
    EXPECT_EQ(stat_of(game / "b.txt").st_ino, stat_of(game / "v1" / "a.txt").st_ino);
}

TEST_F(TarTest, ModesTimesAndNames) {
    ASSERT_TRUE(install_archive(crafted("modes.tar.gz")));
    const auto game = home() / "game";
    EXPECT_EQ(stat_of(game / "ro.txt").st_mode & 0222, 0u);
    EXPECT_EQ(stat_of(game / "ro.txt").st_mtime, 1000000000);
    EXPECT_EQ(stat_of(game / "ro.txt").st_atime, 1000000000);
    EXPECT_EQ(stat_of(game / "zero.txt").st_mtime, 1);
    // The read-only folder was applied after the file inside it.
    EXPECT_EQ(read_file(game / "locked" / "f.txt"), "in a read-only folder");
    // The folder's write bits are cleared only after its file was written.
    EXPECT_EQ(stat_of(game / "locked").st_mode & 0222, 0u);
    // A name of 150 characters does not fit the 100-byte ustar name field, so the archive needs a
    // long-name extension.
    EXPECT_EQ(read_file(game / "long" / (std::string(150, 'n') + ".txt")), "long");
    EXPECT_EQ(read_file(game / "ünïcode.txt"), "pax name");

    // The next install clears the read-only folder away with the old build.
    ASSERT_TRUE(install_archive(crafted("names.tar.gz")));
    // Clearing away the old build has to cope with its read-only folder.
    EXPECT_FALSE(fs::exists(game / "locked"));
    EXPECT_FALSE(fs::exists(home() / "game.old"));
}

TEST_F(TarTest, BrokenArchivesLeaveTheGameAsItWas) {
    write_file(scratch_.path() / "src" / "orvane.exe", "game");
    const auto zip_in_disguise = pack({"zip", "-q", "{}", "orvane.exe"}, "build.zip");
    // Zip bytes under a .tgz name are read as gzip tar, and the reader fails while iterating over
    // the entries.
    fs::copy_file(zip_in_disguise, scratch_.path() / "zip.tgz");
    const std::string iterate = "Bad archive: failed to iterate over archive";
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {scratch_.path() / "zip.tgz", iterate},
        {crafted("plain.tgz"), iterate},
        {crafted("truncated.tar.gz"), "Bad archive: failed to unpack `" + canonical_game_new() + "/big.bin`"},
        {crafted("badname.tar.gz"), "Bad archive: invalid path in entry header: bad\xEF\xBF\xBD.txt"},
        {crafted("header-checksum.tar.gz"), iterate},
        {crafted("parent-file.tar.gz"), "Bad archive: failed to create `" + canonical_game_new() + "/f`"},
        {scratch_.path() / "missing.tar.gz", "No such file or directory (os error 2)"},
    };
    for (const auto& [archive, message] : cases) {
        auto r = install_archive(archive);
        ASSERT_FALSE(r) << archive;
        EXPECT_EQ(r.error(), message) << archive;
        expect_game_untouched();
    }
    // Damage inside the gzip stream shows wherever the reader meets it.
    auto r = install_archive(crafted("damaged.tgz"));
    ASSERT_FALSE(r);
    // Only the prefix is fixed, because the message depends on where in the stream the reader
    // meets the damage.
    EXPECT_TRUE(r.error().starts_with("Bad archive: failed to ")) << r.error();
    expect_game_untouched();
}

}  // namespace
}  // namespace orvane::test
