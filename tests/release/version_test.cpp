/*
 * Tests is_newer_version through a table of pairs and parse_version through its split into numeric
 * pieces and an optional pre-release. Each row states whether a is strictly newer than b, so two
 * equal versions give false in both directions.
 */
#include "release/version.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct Newer {
    std::string a, b;
    bool newer;
};

class VersionOrder : public testing::TestWithParam<Newer> {};

TEST_P(VersionOrder, ComparesAsSpecified) {
    const auto& c = GetParam();
    EXPECT_EQ(is_newer_version(c.a, c.b), c.newer) << "'" << c.a << "' vs '" << c.b << "'";
}

// Pieces compare as numbers, with missing pieces counting as 0, so 1 equals 1.0.0 and 1.01 equals
// 1.1. White space, including U+2003, and lowercase v's are dropped, but V2 or "v 2" read as 0. A
// piece with a letter counts as 0, so 1.2.1 beats 1.2.3+build5. A release beats its pre-release,
// even an empty one. Pre-releases compare bytewise, so rc.10 is below rc.9. A piece past 64 bits
// becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionOrder,
    testing::Values(
        Newer{"1.10", "1.9", true}, Newer{"1.9", "1.10", false},
        Newer{"2", "1.99.99", true}, Newer{"1.0.1", "1", true}, Newer{"1", "1.0.1", false},
        Newer{"1", "1.0", false}, Newer{"1.0", "1.0.0", false}, Newer{"vv1.0", "1", false},
        Newer{"1", "vv1.0", false}, Newer{" 1.0 ", "1", false}, Newer{"1", " 1.0 ", false},
        Newer{"1.2", "1.2-beta", true}, Newer{"1.2-beta", "1.2", false},
        Newer{"1.2-beta", "1.2-alpha", true}, Newer{"1.2-rc.10", "1.2-rc.9", false},
        Newer{"1.2-rc1", "1.2-rc", true}, Newer{"1.2-rc", "1.2-rc1", false},
        Newer{"1.2", "1.2-", true}, Newer{"1.2-", "1.2-", false},
        Newer{"1.2.3+build5", "1.2.2", false}, Newer{"1.2.1", "1.2.3+build5", true},
        Newer{"V2", "1", false}, Newer{"v 2", "1", false}, Newer{" vv1", "0.9", true},
        Newer{"1.+5", "1.4", true}, Newer{"1.+5", "1.5", false}, Newer{"1.++5", "1.0", false},
        Newer{"1.-5", "1.0-5", false}, Newer{"1.0-5", "1.-5", false}, Newer{"1.0", "1.-5", true},
        Newer{"1.01", "1.1", false}, Newer{"1.1", "1.01", false},
        Newer{"18446744073709551616", "1", false},
        Newer{"18446744073709551615", "18446744073709551614", true},
        Newer{"", "0", false}, Newer{"0", "", false}, Newer{"0.0", "", false}, Newer{"0.0.1", "", true},
        Newer{"1..2", "1.0.1", true}, Newer{"1.", "1", false},
        Newer{"1.2-\xC3\xA9", "1.2-z", true},  // pre-releases compare as unsigned bytes
        Newer{"\xE2\x80\x83" "2\xE2\x80\x83", "1", true},  // Unicode white space is trimmed
        Newer{"3.1-beta", "3.1-beta", false}));

// Trimming and v removal happen before splitting, and the pre-release starts after the first '-',
// so the later '-' stays in rc-1.
TEST(ParseVersion, SplitsNumbersAndPreRelease) {
    auto v = parse_version(" v1.2-rc-1 ");
    EXPECT_EQ(v.numbers, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(v.pre_release, "rc-1");
    auto e = parse_version("");
    // An empty string yields the single piece 0 and no pre-release, which is why "" equals "0" in
    // the table above.
    EXPECT_EQ(e.numbers, (std::vector<std::uint64_t>{0}));
    EXPECT_FALSE(e.pre_release);
    // An empty piece between dots and a trailing dot each add a 0 piece.
    EXPECT_EQ(parse_version("1..2.").numbers, (std::vector<std::uint64_t>{1, 0, 2, 0}));
    // One leading '+' is allowed; a second sign, a space, a letter or overflow makes the piece 0.
    EXPECT_EQ(parse_version("+7.1a. 2.18446744073709551616.++3.18446744073709551615.x").numbers,
              (std::vector<std::uint64_t>{7, 0, 0, 0, 0, 18446744073709551615u, 0}));
}

}  // namespace
}  // namespace orvane
