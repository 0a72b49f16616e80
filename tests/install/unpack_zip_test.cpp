// ZIP archives through install_archive: real archives made by `zip`, and hand-made ones.
#include "install/unpack_zip.hpp"
#include "unpack_fixture.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

class ZipTest : public UnpackTest {
protected:
    void make_source_tree() {
        const auto src = scratch_.path() / "src";
        write_file(src / "orvane.exe", "#!/bin/sh\necho new\n");
        write_file(src / "data" / "readme.txt", "new data");
        std::string big(300000, '\0');
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
        write_file(src / "data" / "deep" / "big.bin", big);
        fs::create_directories(src / "empty");
        fs::permissions(src / "orvane.exe", fs::perms::owner_all);
    }
};

TEST_F(ZipTest, ARealZipArchiveBecomesTheGameFolder) {
    make_source_tree();
    const auto archive = pack({"zip", "-q", "-r", "{}", "."}, "build.zip");
    // The "{}" argument stands where the archive path goes, and the archive is named build.zip.
    ASSERT_TRUE(install_archive(archive));
    // snapshot maps each relative path to "file:" plus the file's content, or to "dir", as the
    // expected map further down shows. Equal maps therefore mean every file, the 300000-byte
    // binary and the empty folder came through unchanged.
    EXPECT_EQ(snapshot(home() / "game"), snapshot(scratch_.path() / "src"));
    // A successful install leaves neither the game.new nor the game.old folder beside the game.
    EXPECT_FALSE(fs::exists(home() / "game.new"));
    EXPECT_FALSE(fs::exists(home() / "game.old"));
    EXPECT_TRUE(fs::exists(archive));  // the archive stays where it lies
    // ZIP entries carry no modes here: nothing is made executable or read-only.
    struct stat st{};
    ASSERT_EQ(::stat((home() / "game" / "orvane.exe").c_str(), &st), 0);
    // Masking with 0700 keeps only the owner bits. 0600 is read and write without execute, even
    // though the source file was 0700.
    EXPECT_EQ(st.st_mode & 0700, 0600);
}

TEST_F(ZipTest, TheKindIsChosenByTheEndingInAnyCase) {
    make_source_tree();
    // The upper-case ending "Build.ZIP" is still taken as ZIP.
    const auto zip = pack({"zip", "-q", "-r", "{}", "."}, "Build.ZIP");
    ASSERT_TRUE(install_archive(zip));
    EXPECT_EQ(read_file(home() / "game" / "data" / "readme.txt"), "new data");
    // Each name is a copy of an archive that did install, so the refusal comes from the ending
    // alone. "build.zip.part" shows that only the last ending counts, not a ".zip" inside the
    // name.
    for (const std::string name : {"build.tar", "build.gz", "build.7z", "build.zip.part"}) {
        // Calls the fixture's SetUp again for each name, so expect_game_untouched below judges
        // each name on its own.
        SetUp();
        fs::copy_file(zip, scratch_.path() / name);
        auto r = install_archive(scratch_.path() / name);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Don't know how to unpack " + (scratch_.path() / name).string());
        expect_game_untouched();
    }
}

// No make_source_tree here: the only orvane.exe lies one folder down, in build/, and that does not
// count as having one.
TEST_F(ZipTest, TheExecutableMustStandAtTheTop) {
    write_file(scratch_.path() / "src" / "build" / "orvane.exe", "nested");
    const auto archive = pack({"zip", "-q", "-r", "{}", "."}, "build.zip");
    auto r = install_archive(archive);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The download has no orvane.exe");
    expect_game_untouched();
}

TEST_F(ZipTest, UnsafeNamesAreSkippedAndTheRestIsWritten) {
    // names.zip is a crafted archive whose unsafe entries have "evil" in their paths. They are
    // skipped and the install still succeeds.
    ASSERT_TRUE(install_archive(crafted("names.zip")));
    const std::map<std::string, std::string> expected = {
        {"orvane.exe", "file:#!/bin/sh\necho game\n"},
        {"readme.txt", "file:readme"},
        {"dot.txt", "file:dot"},
        {"saves", "dir"},
        {"config", "dir"},
        {"bin", "dir"},
        {"bin/tool.txt", "file:tool"},
        {"link", "file:" + outside_dir().string()},
    };
    // The entry "link" arrives as a plain file whose content is the outside path. The link's
    // target is written as text, not made into a link.
    EXPECT_EQ(snapshot(home() / "game"), expected);
    // Nothing landed beside the game, in the watched folder or at the file system's root.
    EXPECT_EQ(snapshot(outside_dir()), outside_before_);
    // No path written under the crafted archive's own folder contains "evil" either.
    for (const auto& [path, what] : snapshot(crafted_->path()))
        EXPECT_EQ(path.find("evil"), std::string::npos) << path;
    EXPECT_FALSE(fs::exists("/evil3.txt"));
}

// Links already in the folder, as an earlier release could leave them: a file entry
// replaces a link, and a link never serves as a folder.
TEST_F(ZipTest, LinksInTheFolderAreNeverFollowed) {
    const auto src = scratch_.path() / "src";
    write_file(src / "f.txt", "entry f");
    write_file(src / "d" / "x.txt", "entry x");
    fs::create_directories(src / "e");
    const auto file_entry = pack({"zip", "-q", "{}", "f.txt"}, "file.zip");
    const auto nested_entry = pack({"zip", "-q", "{}", "d/x.txt"}, "nested.zip");
    const auto folder_entry = pack({"zip", "-q", "{}", "e/"}, "folder.zip");
    const auto target = scratch_.path() / "target";
    fs::create_directories(target);
    // A file link and two folder links, all pointing outside, stand where the entries will land.
    fs::create_symlink(outside_dir() / "watched.txt", target / "f.txt");
    fs::create_directory_symlink(outside_dir(), target / "d");
    fs::create_directory_symlink(outside_dir(), target / "e");

    // Extraction replaces the file link itself with a regular file. It does not write through the
    // link into watched.txt.
    ASSERT_TRUE(extract_zip_archive(file_entry, target));
    EXPECT_FALSE(fs::is_symlink(target / "f.txt"));
    EXPECT_EQ(read_file(target / "f.txt"), "entry f");
    // d is a link to a folder, so d/x.txt is refused with the OS "File exists" error, errno 17,
    // instead of being created through the link.
    EXPECT_EQ(extract_zip_archive(nested_entry, target), std::unexpected(std::string("File exists (os error 17)")));
    EXPECT_EQ(extract_zip_archive(folder_entry, target), std::unexpected(std::string("File exists (os error 17)")));
    EXPECT_EQ(snapshot(outside_dir()), outside_before_);
}

// Relative path -> what snapshot() gives, with the mode bits.
std::map<std::string, std::string> tree_with_modes(const fs::path& root) {
    // Uses lstat, so a link reports its own mode. st_mode includes the file-type bits, so a
    // regular file with 0644 gives " mode 100644".
    auto tree = snapshot(root);
    for (auto& [path, what] : tree) {
        struct stat st{};
        EXPECT_EQ(::lstat((root / path).c_str(), &st), 0);
        what += fmt::format(" mode {:o}", st.st_mode);
    }
    return tree;
}

// Turns a result into one comparable string: "unpacked", or "error: " plus the message.
std::string outcome(const std::expected<void, std::string>& r) { return r ? "unpacked" : "error: " + r.error(); }

// The files are filled by several threads; the trees and errors are those of writing one
// entry after the other.
TEST_F(ZipTest, ConcurrentUnpackingMatchesTheSequentialOne) {
    const auto src = scratch_.path() / "src";
    write_file(src / "orvane.exe", "#!/bin/sh\n");
    // 150 files spread over pack0..3/set0..4. For example, i = 7 lands in pack3/set2/f7.bin. Its
    // size is (i * 7919) % 300000, so i = 0 gives an empty file.
    for (int i = 0; i < 150; ++i) {
        std::string data(static_cast<std::size_t>((i * 7919) % 300000), '\0');
        // Every file with i divisible by 3 repeats the letters 'a' to 'g'. The others take their
        // bytes from j and i.
        for (std::size_t j = 0; j < data.size(); ++j) data[j] = static_cast<char>(i % 3 ? (j * j + i) >> 5 : 'a' + j % 7);
        write_file(src / fmt::format("pack{}", i % 4) / fmt::format("set{}", i % 5) / fmt::format("f{}.bin", i), data);
    }
    fs::create_directories(src / "empty");
    write_file(src / "zero.txt", "");
    const std::vector<fs::path> archives = {
        pack({"zip", "-q", "-r", "{}", "."}, "build.zip"),
        crafted("names.zip"),
        crafted("encodings.zip"),
        crafted("same-name.zip"),
        crafted("same-name-broken.zip"),
        crafted("broken-3-7.zip"),
        crafted("broken-3-7-late.zip"),
        crafted("broken-3-7-empty.zip"),
        crafted("file-then-folder.zip"),
        crafted("folder-then-file.zip"),
        crafted("crc.zip"),
        crafted("deflate.zip"),
        crafted("encrypted-skipped.zip"),
        crafted("empty-crc.zip"),
    };
    // Only these archives must fail, and with these messages. Every other archive only has to give
    // the same outcome with 1 and with 8 threads.
    const std::map<std::string, std::string> expected_errors = {
        {"same-name-broken.zip", "Invalid checksum"},
        {"broken-3-7.zip", "Invalid checksum"},
        {"broken-3-7-late.zip", "Bad zip: unsupported Zip archive: Compression method not supported"},
        {"broken-3-7-empty.zip", "Invalid checksum"},
        {"file-then-folder.zip", "File exists (os error 17)"},
        {"folder-then-file.zip", "Is a directory (os error 21)"},
    };
    for (const auto& archive : archives) {
        const auto one = scratch_.path() / "one", many = scratch_.path() / "many";
        fs::create_directories(one);
        // With 1 as the last argument this run is the reference; the runs below use 8.
        const auto sequential = outcome(extract_zip_archive(archive, one, 1));
        if (auto e = expected_errors.find(archive.filename().string()); e != expected_errors.end()) {
            EXPECT_EQ(sequential, "error: " + e->second) << archive;
        }
        // Three runs with 8 threads each, so an ordering that differs between runs can show up.
        for (int run = 0; run < 3; ++run) {
            fs::create_directories(many);
            EXPECT_EQ(outcome(extract_zip_archive(archive, many, 8)), sequential) << archive;
            // Trees are compared only after a success. For a failing archive only the error text
            // must match.
            if (sequential == "unpacked") {
                EXPECT_EQ(tree_with_modes(many), tree_with_modes(one)) << archive;
            }
            fs::remove_all(many);
        }
        fs::remove_all(one);
    }
    EXPECT_EQ(snapshot(outside_dir()), outside_before_);
}

TEST_F(ZipTest, NamesFollowTheUtf8FlagCodePage437AndTheUnicodePathField) {
    ASSERT_TRUE(install_archive(crafted("encodings.zip")));
    EXPECT_EQ(read_file(home() / "game" / "café.txt"), "cp437");
    EXPECT_EQ(read_file(home() / "game" / "café-utf8.txt"), "utf8");
    EXPECT_EQ(read_file(home() / "game" / "ünï.txt"), "field");
    // The Unicode path field's name replaces the raw name stored in the entry, so no file takes
    // the raw name.
    EXPECT_FALSE(fs::exists(home() / "game" / "raw-name.txt"));
}

TEST_F(ZipTest, BrokenArchivesLeaveTheGameAsItWas) {
    const auto src = scratch_.path() / "src";
    write_file(src / "orvane.exe", "game");
    write_file(src / "big.txt", std::string(50000, 'b'));
    const auto encrypted = pack({"zip", "-q", "-P", "secret", "{}", "orvane.exe"}, "encrypted.zip");
    // "-Z bzip2" stores both files with the bzip2 method, which the unpacker refuses.
    const auto bzip2 = pack({"zip", "-q", "-Z", "bzip2", "{}", "orvane.exe", "big.txt"}, "bzip2.zip");
    write_file(scratch_.path() / "text.zip", "this is no zip archive\n");
    // A zero-byte file gives the same "Could not find EOCD" error as text that is no archive.
    write_file(scratch_.path() / "empty.zip", "");
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {scratch_.path() / "text.zip", "Bad zip: invalid Zip archive: Could not find EOCD"},
        {scratch_.path() / "empty.zip", "Bad zip: invalid Zip archive: Could not find EOCD"},
        {encrypted, "Bad zip: unsupported Zip archive: Password required to decrypt file"},
        {crafted("encrypted-skipped.zip"), "Bad zip: unsupported Zip archive: Password required to decrypt file"},
        {bzip2, "Bad zip: unsupported Zip archive: Compression method not supported"},
        {crafted("method.zip"), "Bad zip: unsupported Zip archive: Compression method not supported"},
        {crafted("crc.zip"), "Invalid checksum"},
        {crafted("empty-crc.zip"), "Invalid checksum"},
        {crafted("deflate.zip"), "corrupt deflate stream"},
        {crafted("unicode-mismatch.zip"), "Bad zip: invalid Zip archive: CRC32 checksum failed on Unicode extra field"},
        {crafted("bad-utf8.zip"), "Bad zip: invalid Zip archive: Zip archive inconsistent"},
        {scratch_.path() / "missing.zip", "No such file or directory (os error 2)"},
    };
    for (const auto& [archive, message] : cases) {
        auto r = install_archive(archive);
        ASSERT_FALSE(r) << archive;
        EXPECT_EQ(r.error(), message) << archive;
        // Every failure, from opening through checksums, leaves the installed game as it was.
        expect_game_untouched();
    }
}

}  // namespace
}  // namespace orvane::test
