#include "install/sha256.hpp"

#include "common/text.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(Sha256, KnownDigests) {
    test::TempDir dir;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // A million "a": many reads of the 8,192-byte buffer and a short last one.
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [content, digest] : cases) {
        test::write_file(dir / "f", content);
        EXPECT_EQ(sha256_file_hex(dir / "f"), digest);
        Sha256 sha;
        // Fed in two pieces, as a download would.
        sha.update(std::span(content.data(), content.size() / 2));
        sha.update(std::span(content.data() + content.size() / 2, content.size() - content.size() / 2));
        EXPECT_EQ(sha.finish_hex(), digest);
    }
}

TEST(Sha256, AMissingFileGivesTheSystemError) {
    test::TempDir dir;
    EXPECT_EQ(sha256_file_hex(dir / "nothing"), std::unexpected(std::string("No such file or directory (os error 2)")));
    EXPECT_EQ(sha256_file_hex(dir.path()), std::unexpected(std::string("Is a directory (os error 21)")));
}

TEST(Sha256, CaseFoldingIsAsciiOnly) {
    EXPECT_TRUE(eq_ignore_ascii_case("ABCdef09", "abcDEF09"));
    EXPECT_FALSE(eq_ignore_ascii_case("abc", "abcd"));
    EXPECT_FALSE(eq_ignore_ascii_case("\xC3\x89", "\xC3\xA9"));  // É and é stay apart
}

}  // namespace
}  // namespace orvane
