/*
 * Unit tests for the binary VDF reader and writer and for the key helpers. read_all and write wrap
 * read_vdf_map and write_vdf_map over a whole string. EVERY_KIND is one file with every field
 * type, and it must round-trip byte for byte, leave trailing bytes unread, and fail with "ends
 * early" when cut at any length. Further tables fix the messages for unknown type bytes, the
 * nesting cap VDF_MAX_DEPTH, the smallest written files, and key matching that folds only ASCII
 * letters.
 */
#include "steam/vdf.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvane {
namespace {

// String literals with their embedded zero bytes.
template <std::size_t N>
std::string raw(const char (&s)[N]) {
    // N-1 drops only the literal's final terminator and keeps embedded zeros, which a const char*
    // constructor would stop at. For example, raw("\x01\x00") is 2 bytes long.
    return std::string(s, N - 1);
}

std::expected<VdfMap, std::string> read_all(const std::string& bytes) {
    // The cursor starts at byte 0, and read_all ignores where it stops.
    VdfCursor cursor{bytes, 0};
    return read_vdf_map(cursor);
}

std::string write(const VdfMap& map) {
    std::string out;
    write_vdf_map(map, out);
    return out;
}

VdfEntry entry(std::string key, VdfValue value) { return VdfEntry{std::move(key), std::move(value)}; }

// A file with every kind, nesting, a duplicate key, an empty key and non-UTF-8 bytes.
const std::string EVERY_KIND = raw(
    "\x00shortcuts\x00"
        "\x00" "0\x00"
            "\x02" "appid\x00\x00\x5e\xd0\xb2"
            "\x01" "AppName\x00Orvane\x00"
            "\x01\x00\x00"
            "\x03" "Ratio\x00\x01\x00\x80\x7f"
            "\x07" "LastPlay\x00\x01\x02\x03\x04\x05\x06\x07\xf8"
            "\x01\xff\xfekey\x00\xc3\x28\x00"
            "\x00tags\x00\x08"
        "\x08"
        "\x00" "0\x00\x08"
    "\x08"
    "\x08");

TEST(VdfRead, ReadsEveryKindAndWritesTheSameBytes) {
    auto map = read_all(EVERY_KIND);
    ASSERT_TRUE(map) << map.error();
    // Ratio is kept as its raw bytes, so even a NaN writes back unchanged. The key and text with
    // invalid UTF-8 are kept byte for byte.
    VdfMap first{{
        entry("appid", std::int32_t(-1294967296)),  // 3000000000 as 32 bits
        entry("AppName", vdf_string("Orvane")),
        entry("", vdf_string("")),
        entry("Ratio", VdfFloat32{{0x01, 0x00, 0x80, 0x7f}}),  // a signalling NaN, kept as read
        entry("LastPlay", std::uint64_t(0xf807060504030201ull)),
        entry(raw("\xff\xfekey"), std::string(raw("\xc3\x28"))),
        entry("tags", VdfMap{}),
    }};
    // Both maps keyed "0" are kept, in file order.
    VdfMap expected{{entry("shortcuts", VdfMap{{entry("0", first), entry("0", VdfMap{})}})}};
    EXPECT_EQ(*map, expected);
    EXPECT_EQ(write(*map), EVERY_KIND);
}

// Reading ends right after the root's end byte: cursor.pos equals EVERY_KIND.size(), and the
// trailing text is never touched.
TEST(VdfRead, StopsAfterTheRootsEndByte) {
    const std::string bytes = EVERY_KIND + "trailing garbage";
    VdfCursor cursor{bytes, 0};
    auto map = read_vdf_map(cursor);
    ASSERT_TRUE(map) << map.error();
    EXPECT_EQ(cursor.pos, EVERY_KIND.size());
    EXPECT_EQ(write(*map), EVERY_KIND);
}

// Every prefix, from 0 bytes up to one byte short, must fail with the same message, so no partial
// file passes as a complete one.
TEST(VdfRead, EveryCutShortFileEndsEarly) {
    for (std::size_t n = 0; n < EVERY_KIND.size(); ++n) {
        auto map = read_all(EVERY_KIND.substr(0, n));
        ASSERT_FALSE(map) << "cut at " << n;
        EXPECT_EQ(map.error(), "shortcuts.vdf ends early") << "cut at " << n;
    }
}

// A lone end byte is the empty root. A value cut short fails: for example, an int32 needs 4 bytes,
// and the case gives only 3. Unknown type bytes are named in decimal, including inside a nested
// map.
TEST(VdfRead, Cases) {
    struct Case {
        std::string bytes;
        std::optional<std::string> error;  // none: reads as the empty map
    };
    const Case cases[] = {
        {raw("\x08"), std::nullopt},
        {"", "shortcuts.vdf ends early"},
        {raw("\x01key"), "shortcuts.vdf ends early"},
        {raw("\x01key\x00value"), "shortcuts.vdf ends early"},
        {raw("\x02n\x00\x01\x02\x03"), "shortcuts.vdf ends early"},
        {raw("\x03n\x00\x01\x02\x03"), "shortcuts.vdf ends early"},
        {raw("\x07n\x00\x01\x02\x03\x04\x05\x06\x07"), "shortcuts.vdf ends early"},
        {raw("\x00m\x00\x08"), "shortcuts.vdf ends early"},  // the root's end byte is missing
        {raw("\x04k\x00"), "shortcuts.vdf has an unknown field type 4"},
        {raw("\x05k\x00\x08"), "shortcuts.vdf has an unknown field type 5"},
        {raw("\x06k\x00\x08"), "shortcuts.vdf has an unknown field type 6"},
        {raw("\x09k\x00\x08"), "shortcuts.vdf has an unknown field type 9"},
        {raw("\x0ak\x00\x08"), "shortcuts.vdf has an unknown field type 10"},
        {raw("\xffk\x00\x08"), "shortcuts.vdf has an unknown field type 255"},
        {raw("\x00m\x00\x04k\x00\x08\x08"), "shortcuts.vdf has an unknown field type 4"},
        // The key is read before the type is judged.
        {raw("\x04key"), "shortcuts.vdf ends early"},
    };
    for (const auto& c : cases) {
        auto map = read_all(c.bytes);
        if (c.error) {
            ASSERT_FALSE(map) << testing::PrintToString(c.bytes);
            EXPECT_EQ(map.error(), *c.error) << testing::PrintToString(c.bytes);
        } else {
            ASSERT_TRUE(map) << map.error();
            EXPECT_TRUE(map->entries.empty());
        }
    }
}

// Writes depth-1 map openings with key "k", then depth end bytes. The root counts as one level:
// nested(1) is a single end byte, and nested(3) is two openings followed by three end bytes.
std::string nested(int depth) {
    std::string bytes;
    for (int i = 1; i < depth; ++i) bytes += raw("\x00k\x00");
    bytes.append(static_cast<std::size_t>(depth), '\x08');
    return bytes;
}

// Exactly VDF_MAX_DEPTH levels read and write back unchanged. One level more, or a million, fails
// with the nesting message instead of being read.
TEST(VdfRead, BoundsTheNestingDepth) {
    auto deepest = read_all(nested(VDF_MAX_DEPTH));
    ASSERT_TRUE(deepest) << deepest.error();
    EXPECT_EQ(write(*deepest), nested(VDF_MAX_DEPTH));

    for (int depth : {VDF_MAX_DEPTH + 1, 1'000'000}) {
        auto map = read_all(nested(depth));
        ASSERT_FALSE(map);
        EXPECT_EQ(map.error(), "shortcuts.vdf nests maps too deeply");
    }
}

TEST(VdfWrite, SmallestFiles) {
    EXPECT_EQ(write(VdfMap{}), raw("\x08"));
    // The size is checked first, so a miscounted literal shows up plainly.
    const std::string example = raw("\x00\x73\x68\x6F\x72\x74\x63\x75\x74\x73\x00\x08\x08");
    ASSERT_EQ(example.size(), 13u);
    EXPECT_EQ(write(VdfMap{{entry("shortcuts", VdfMap{})}}), example);
    EXPECT_EQ(write(VdfMap{{entry("", vdf_string(""))}}), raw("\x01\x00\x00\x08"));
    // -2 is written as four little-endian two's-complement bytes.
    EXPECT_EQ(write(VdfMap{{entry("n", std::int32_t(-2))}}), raw("\x02n\x00\xfe\xff\xff\xff\x08"));
}

// Only A to Z and a to z fold. Bytes above 0x7F must match exactly, and pairs such as "[" and "{"
// differ by 0x20 just as letters do but aren't letters.
TEST(VdfKeys, MatchingFoldsOnlyAsciiLetters) {
    struct Case {
        std::string a, b;
        bool match;
    };
    const Case cases[] = {
        {"appid", "APPID", true},
        {"AppName", "appname", true},
        {"", "", true},
        {"appid", "appid ", false},
        {"appid", "appi", false},
        {"caf\xc3\xa9", "CAF\xc3\xa9", true},
        {"caf\xc3\xa9", "caf\xc3\x89", false},  // é and É differ above 0x7F
        {"[", "{", false},                       // 0x5B and 0x7B are not letters
        {"@", "`", false},
    };
    for (const auto& c : cases) EXPECT_EQ(vdf_keys_match(c.a, c.b), c.match) << c.a << " / " << c.b;
}

// The lookup is case-insensitive, returns the first match in entry order, and searches the top
// level only. A missing key gives nullptr.
TEST(VdfKeys, GetFindsTheFirstMatchOnOneLevel) {
    VdfMap map{{
        entry("appid", std::int32_t(1)),
        entry("APPID", std::int32_t(2)),
        entry("inner", VdfMap{{entry("deep", vdf_string("x"))}}),
    }};
    ASSERT_NE(vdf_get(map, "AppId"), nullptr);
    EXPECT_EQ(std::get<std::int32_t>(*vdf_get(map, "AppId")), 1);
    EXPECT_EQ(vdf_get(map, "deep"), nullptr);
    EXPECT_EQ(vdf_get(map, "appid2"), nullptr);
}

// vdf_set replaces the value of the first matching entry and keeps that entry's key spelling and
// position; the value's type may change. A second entry with the same folded key stays untouched,
// and a key with no match is appended at the end.
TEST(VdfKeys, SetReplacesInPlaceOrAppends) {
    VdfMap map{{
        entry("appname", vdf_string("Old")),
        entry("Exe", vdf_string("a")),
        entry("exe", vdf_string("b")),
    }};
    vdf_set(map, "AppName", vdf_string("Orvane"));
    vdf_set(map, "EXE", std::int32_t(7));
    vdf_set(map, "LaunchOptions", vdf_string("--play"));
    VdfMap expected{{
        entry("appname", vdf_string("Orvane")),
        entry("Exe", std::int32_t(7)),
        entry("exe", vdf_string("b")),
        entry("LaunchOptions", vdf_string("--play")),
    }};
    EXPECT_EQ(map, expected);
}

}  // namespace
}  // namespace orvane
