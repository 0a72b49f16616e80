/*
 * Tests the install code's path readers. safe_entry_path folds "." and ".." inside an archive
 * entry name and rejects any name that climbs out, carries a root or drive, or holds a NUL.
 * tar_entry_path drops roots and drive prefixes but rejects any "..". path_components splits a
 * path into tagged parts and reads both separators.
 */
#include "install/entry_path.hpp"
#include "platform/archive_path.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Opt = std::optional<std::filesystem::path>;

TEST(SafeEntryPath, SkipsNamesThatLeaveTheFolder) {
    // Parents fold only while they stay inside: "a/b/../../c" ends at "c", but "a/../../x.txt"
    // climbs one level past the start. The 15-byte case hides a climb behind a NUL, so the NUL
    // itself must reject the name.
    const std::vector<std::pair<std::string, Opt>> cases = {
        {"orvane.exe", "orvane.exe"},
        {"bin/orvane.exe", "bin/orvane.exe"},
        {"bin\\tool.dll", "bin/tool.dll"},
        {"a/../b.txt", "b.txt"},
        {"docs/../readme.txt", "readme.txt"},
        {"./a/./b", "a/b"},
        {"saves/", "saves"},
        {"config\\", "config"},
        {"a/b/../../c", "c"},
        {"../x.txt", std::nullopt},
        {"a/../../x.txt", std::nullopt},
        {"..\\x.txt", std::nullopt},
        {"/etc/x", std::nullopt},
        {"\\x", std::nullopt},
        {"C:/x", std::nullopt},
        {"C:x", std::nullopt},
        {"c:\\x", std::nullopt},
        {"\\\\server\\share\\x", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {std::string("a/b\0/../../../x", 15), std::nullopt},
    };
    // Streaming the name makes a failure show which case it was.
    for (const auto& [name, expected] : cases) EXPECT_EQ(safe_entry_path(name), expected) << name;
}

// Unlike safe_entry_path, a leading root or drive is stripped rather than refused, so "/abs/x.txt"
// gives "abs/x.txt". Any "..", even one that stays inside such as "a/../b", fails.
TEST(TarEntryPath, DropsRootsAndDrivesAndSkipsAnyParent) {
    const std::vector<std::pair<std::string, Opt>> cases = {
        {"orvane.exe", "orvane.exe"},
        {"/abs/x.txt", "abs/x.txt"},
        {"C:\\x.txt", "x.txt"},
        {"C:x.txt", "x.txt"},
        {"./a/./b/", "a/b"},
        {"a\\b", "a/b"},
        {"a/../b", std::nullopt},
        {"..\\x", std::nullopt},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(tar_entry_path(name), expected) << name;
}

TEST(PathComponents, ReadsPrefixesAndBothSeparators) {
    using platform::PathComponent;
    using platform::PathPart;
    // "." is dropped, ".." stays a ParentDir part instead of cancelling "b", and the trailing "\\"
    // adds no part.
    EXPECT_EQ(platform::path_components("C:\\a/./b\\..\\"),
              (std::vector<PathComponent>{{PathPart::Prefix, "C:"}, {PathPart::Root, "\\"}, {PathPart::Normal, "a"},
                                          {PathPart::Normal, "b"}, {PathPart::ParentDir, ".."}}));
    // A UNC server and share make up one Prefix part, ahead of the Root.
    EXPECT_EQ(platform::path_components("\\\\srv\\share\\x"),
              (std::vector<PathComponent>{{PathPart::Prefix, "\\\\srv\\share"}, {PathPart::Root, "\\"},
                                          {PathPart::Normal, "x"}}));
    EXPECT_EQ(platform::path_components("./x"),
              (std::vector<PathComponent>{{PathPart::CurDir, "."}, {PathPart::Normal, "x"}}));
}

}  // namespace
}  // namespace orvane
