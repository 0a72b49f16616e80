/*
 * Tests the shortcut helpers one by one: the Exe and StartDir texts, the app id, finding and
 * placing our entry in a shortcuts map, filling its fields while keeping the user's, and the
 * bundled artwork with its writer. Most tests loop over a table of cases and name the failing case
 * in the message. picture_of reads format, width and height from each picture's header, so the
 * artwork test checks real image dimensions rather than byte lengths.
 */
#include "steam/shortcut.hpp"

#include "steam/steam_artwork.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Builds one key and value pair so maps can be written inline in the tables.
VdfEntry entry(std::string key, VdfValue value) { return VdfEntry{std::move(key), std::move(value)}; }

// EXE is OWN wrapped in double quotes, the form shortcut_exe_text gives.
const fs::path OWN = "/opt/Orvane/orvane.AppImage";
const std::string EXE = "\"/opt/Orvane/orvane.AppImage\"";
const std::uint32_t ID = 2584435970u;  // zlib.crc32(EXE + "Orvane") | 1 << 31

TEST(ShortcutTexts, ExeAndStartDir) {
    struct Case {
        fs::path own;
        std::string exe, start_dir;
    };
    // A relative name gives a quoted empty StartDir; "/" and "" have no parent at all, so StartDir
    // is empty and unquoted. A byte that is not valid UTF-8 is replaced by the same three-byte
    // sequence in both texts.
    const Case cases[] = {
        {OWN, EXE, "\"/opt/Orvane\""},
        {"/Orvane.AppImage", "\"/Orvane.AppImage\"", "\"/\""},  // at the top: the root folder
        {"Orvane.AppImage", "\"Orvane.AppImage\"", "\"\""},
        {"/", "\"/\"", ""},                                      // no parent at all
        {"", "\"\"", ""},
        {"/opt/\xff/o", "\"/opt/\xef\xbf\xbd/o\"", "\"/opt/\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shortcut_exe_text(c.own), c.exe) << c.own;
        EXPECT_EQ(shortcut_start_dir_text(c.own), c.start_dir) << c.own;
    }
}

TEST(ShortcutAppId, CrcOfTheExeTextAndTheNameWithBit31) {
    // Every result is at least 2147483648 because bit 31 is set, even for the empty string.
    EXPECT_EQ(shortcut_app_id(EXE), ID);
    EXPECT_EQ(shortcut_app_id("\"/opt/orvane/orvane.AppImage\""), 3437969737u);  // letter case counts
    EXPECT_EQ(shortcut_app_id("\"C:\\Program Files\\Orvane\\orvane-launcher.exe\""), 3228047287u);
    EXPECT_EQ(shortcut_app_id(""), 2369333020u);
}

TEST(FindShortcut, ByExactExeOrByAppIdBitsFirstEntryWins) {
    const auto with = [](std::vector<VdfEntry> fields) { return VdfValue(VdfMap{std::move(fields)}); };
    struct Case {
        const char* name;
        VdfMap shortcuts;
        std::optional<std::size_t> found;
    };
    // Field keys match regardless of letter case ("exe", "AppId") but the Exe value must match
    // exactly; appid counts only as an int32, entries that are not maps are skipped, and the first
    // entry matching in either way wins.
    const Case cases[] = {
        {"empty", VdfMap{}, std::nullopt},
        {"by Exe under a lower-case key", VdfMap{{entry("0", with({entry("exe", vdf_string(EXE))}))}}, 0},
        {"Exe differing in letter case",
         VdfMap{{entry("0", with({entry("Exe", vdf_string("\"/opt/orvane/orvane.AppImage\""))}))}}, std::nullopt},
        {"by appid", VdfMap{{entry("0", with({entry("Exe", vdf_string("\"/old/place\"")),
                                                  entry("appid", std::int32_t(ID))}))}}, 0},
        {"appid as text does not count", VdfMap{{entry("0", with({entry("appid", vdf_string("2584435970"))}))}},
         std::nullopt},
        {"Exe as a number does not count", VdfMap{{entry("0", with({entry("Exe", std::int32_t(1))}))}}, std::nullopt},
        {"entries that are not maps are skipped",
         VdfMap{{entry("0", vdf_string(EXE)), entry("1", with({entry("Exe", vdf_string(EXE))}))}}, 1},
        {"an earlier appid match wins over a later Exe match",
         VdfMap{{entry("0", with({})), entry("1", with({entry("AppId", std::int32_t(ID))})),
                 entry("2", with({entry("Exe", vdf_string(EXE))}))}}, 1},
    };
    // The answer is the entry's index in the map, or nullopt when nothing matches.
    for (const auto& c : cases) EXPECT_EQ(find_shortcut(c.shortcuts, EXE, ID), c.found) << c.name;
}

TEST(PlaceShortcut, FindsOrAppendsUnderAFreeKey) {
    const auto keys_of = [](const VdfMap& root) {
        std::vector<std::string> keys;
        for (const auto& e : std::get<VdfMap>(*vdf_get(root, "shortcuts")).entries) keys.push_back(e.key);
        return keys;
    };
    {
        // With no shortcuts key, one is appended after the existing entries and ours goes under
        // "0".
        VdfMap root{{entry("other", std::int32_t(1))}};
        place_shortcut(root, EXE);
        EXPECT_EQ(root.entries.at(1).key, "shortcuts");
        EXPECT_EQ(keys_of(root), std::vector<std::string>{"0"});
    }
    {
        // A "Shortcuts" key whose value is not a map is matched regardless of case and replaced at
        // its own position.
        VdfMap root{{entry("Shortcuts", vdf_string("broken")), entry("after", std::int32_t(1))}};
        place_shortcut(root, EXE);
        EXPECT_EQ(root.entries.at(0).key, "Shortcuts");  // replaced in place
        EXPECT_EQ(keys_of(root), std::vector<std::string>{"0"});
    }
    {
        // With keys 0 to 2 the count, 3, is free and is used.
        VdfMap root{{entry("shortcuts", VdfMap{{entry("0", VdfMap{}), entry("1", VdfMap{}), entry("2", VdfMap{})}})}};
        place_shortcut(root, EXE);
        EXPECT_EQ(keys_of(root), (std::vector<std::string>{"0", "1", "2", "3"}));
    }
    {
        // Written by another tool with a gap: the count (3) is taken, so the next free number.
        VdfMap root{{entry("shortcuts", VdfMap{{entry("0", VdfMap{}), entry("1", VdfMap{}), entry("3", VdfMap{})}})}};
        place_shortcut(root, EXE);
        EXPECT_EQ(keys_of(root), (std::vector<std::string>{"0", "1", "3", "4"}));
    }
    {
        VdfMap mine{{entry("Exe", vdf_string(EXE)), entry("marker", std::int32_t(5))}};
        VdfMap root{{entry("shortcuts", VdfMap{{entry("0", VdfMap{}), entry("1", mine)}})}};
        // An existing entry with our Exe is returned by reference and no new key is added.
        VdfMap& found = place_shortcut(root, EXE);
        EXPECT_EQ(found, mine);
        EXPECT_EQ(keys_of(root), (std::vector<std::string>{"0", "1"}));
    }
}

TEST(ShortcutFields, ANewShortcutGetsEveryFieldInOrder) {
    VdfMap shortcut;
    const fs::path grid = "/home/u/.steam/steam/userdata/123/config/grid";
    // The return value is the id, which also names the icon.
    EXPECT_EQ(set_shortcut_fields(shortcut, OWN, grid), ID);
    // A new shortcut gets every field in this fixed order, with empty tags.
    VdfMap expected{{
        entry("appid", std::int32_t(ID)),
        entry("AppName", vdf_string("Orvane")),
        entry("Exe", vdf_string(EXE)),
        entry("StartDir", vdf_string("\"/opt/Orvane\"")),
        entry("icon", vdf_string(grid.string() + "/2584435970_icon.png")),
        entry("LaunchOptions", vdf_string("--play")),
        entry("IsHidden", std::int32_t(0)),
        entry("AllowDesktopConfig", std::int32_t(1)),
        entry("AllowOverlay", std::int32_t(1)),
        entry("OpenVR", std::int32_t(0)),
        entry("tags", VdfMap{}),
    }};
    EXPECT_EQ(shortcut, expected);
}

TEST(ShortcutFields, UsersChoicesAndForeignKeysStayInTheirPlaces) {
    // Keys keep their spelling and position; the text appid does not count as an existing id, so
    // the computed ID replaces it.
    VdfMap shortcut{{
        entry("appid", vdf_string("text")),
        entry("exe", vdf_string("\"/old/place/orvane.AppImage\"")),
        entry("LastPlayTime", std::int32_t(1700000000)),
        entry("appname", vdf_string("My Orvane")),
        entry("IsHidden", std::int32_t(1)),
        entry("AllowOverlay", std::int32_t(0)),
        entry("icon", vdf_string("/somewhere/else.png")),
        entry("tags", VdfMap{{entry("0", vdf_string("favorite"))}}),
        entry("launchoptions", vdf_string("--verbose")),
    }};
    const fs::path grid = "/g";
    EXPECT_EQ(set_shortcut_fields(shortcut, OWN, grid), ID);
    // The user's IsHidden, AllowOverlay, tags and LastPlayTime stay; exe, appname, icon and
    // launchoptions are overwritten; the missing fields are appended in the new-shortcut order.
    VdfMap expected{{
        entry("appid", std::int32_t(ID)),  // a text id becomes a number in the same place
        entry("exe", vdf_string(EXE)),
        entry("LastPlayTime", std::int32_t(1700000000)),
        entry("appname", vdf_string("Orvane")),
        entry("IsHidden", std::int32_t(1)),
        entry("AllowOverlay", std::int32_t(0)),
        entry("icon", vdf_string("/g/2584435970_icon.png")),
        entry("tags", VdfMap{{entry("0", vdf_string("favorite"))}}),
        entry("launchoptions", vdf_string("--play")),
        entry("StartDir", vdf_string("\"/opt/Orvane\"")),
        entry("AllowDesktopConfig", std::int32_t(1)),
        entry("OpenVR", std::int32_t(0)),
    }};
    EXPECT_EQ(shortcut, expected);
}

TEST(ShortcutFields, AnExistingNumericAppIdStaysAndNamesThePictures) {
    VdfMap shortcut{{entry("Exe", vdf_string(EXE)), entry("appid", std::int32_t(-5))}};
    // The numeric -5 is kept, and as unsigned it is 2^32 - 5 = 4294967291, which names the icon.
    EXPECT_EQ(set_shortcut_fields(shortcut, OWN, "/g"), 4294967291u);
    EXPECT_EQ(std::get<std::int32_t>(*vdf_get(shortcut, "appid")), -5);
    EXPECT_EQ(std::get<std::string>(*vdf_get(shortcut, "icon")), "/g/4294967291_icon.png");
}

// Width and height of a baseline colour JPEG (SOF0, three components) or an 8-bit RGBA PNG.
struct Picture {
    // Either "png" or "jpeg", or a short reason when the header does not fit; the defaulted ==
    // lets EXPECT_EQ compare all three fields.
    std::string format;
    unsigned width = 0, height = 0;
    bool operator==(const Picture&) const = default;
};

Picture picture_of(std::string_view b) {
    // at() throws on a short buffer instead of reading past it.
    const auto u8 = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b.at(i))); };
    const auto be16 = [&](std::size_t i) { return u8(i) << 8 | u8(i + 1); };
    const auto be32 = [&](std::size_t i) { return be16(i) << 16 | be16(i + 2); };
    // PNG keeps the IHDR chunk type at byte 12, big-endian width and height at 16 and 20, bit
    // depth at 24 and colour type at 25, where 6 means RGBA.
    if (b.starts_with("\x89PNG\r\n\x1a\n") && b.substr(12, 4) == "IHDR") {
        if (u8(24) != 8 || u8(25) != 6) return {"png, not 8-bit RGBA"};
        return {"png", be32(16), be32(20)};
    }
    if (b.starts_with("\xff\xd8")) {
        // Walks the JPEG segments; the loop bound keeps the reads up to i + 9 inside the buffer.
        for (std::size_t i = 2; i + 9 < b.size();) {
            if (u8(i) != 0xFF) return {"broken jpeg"};
            const unsigned marker = u8(i + 1);
            if (marker == 0xC0) {
                // In SOF0 the precision is at i + 4, height at i + 5, width at i + 7 and the
                // component count at i + 9; the result puts width first.
                if (u8(i + 4) != 8 || u8(i + 9) != 3) return {"jpeg, not 8-bit colour"};
                return {"jpeg", be16(i + 7), be16(i + 5)};
            }
            // These are the other start-of-frame markers; C4, C8 and CC are not frame markers and
            // are skipped like any other segment.
            if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
                return {"jpeg, not baseline"};
            // The length counts its own two bytes plus the payload, so a length of 16 at i = 2
            // puts the next marker at 20.
            i += 2 + be16(i + 2);
        }
    }
    return {"unknown"};
}

TEST(SteamArtwork, FivePicturesOfTheRightFormatsAndSizes) {
    const auto art = steam_artwork();
    const std::pair<const char*, Picture> expected[] = {
        {"p.jpg", {"jpeg", 600, 900}},   {".jpg", {"jpeg", 920, 430}},  {"_hero.jpg", {"jpeg", 1920, 620}},
        {"_logo.png", {"png", 1080, 600}}, {"_icon.png", {"png", 512, 512}},
    };
    ASSERT_EQ(art.size(), 5u);
    for (std::size_t i = 0; i < art.size(); ++i) {
        // The order of the list matters as well as its content.
        EXPECT_EQ(art[i].suffix, expected[i].first);
        EXPECT_EQ(picture_of(art[i].bytes), expected[i].second) << art[i].suffix;
    }
}

TEST(SteamArtwork, WritesOnlyTheMissingPictures) {
    TempDir grid;
    write_file(grid / "2584435970_hero.jpg", "the user's own hero");
    // A folder at a picture's path counts as present and is left as it is.
    fs::create_directories(grid / "2584435970_logo.png");  // anything there counts as present
    ASSERT_TRUE(write_steam_artwork(grid.path(), ID));
    for (const auto& picture : steam_artwork()) {
        const auto path = grid / ("2584435970" + std::string(picture.suffix));
        if (picture.suffix == "_hero.jpg") EXPECT_EQ(read_file(path), "the user's own hero");
        else if (picture.suffix == "_logo.png") EXPECT_TRUE(fs::is_directory(path));
        else EXPECT_EQ(read_file(path), picture.bytes) << path;
    }
    // Exactly five entries means nothing extra, such as a temporary file, was left behind.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(grid.path())) ++files;
    EXPECT_EQ(files, 5u);
}

TEST(SteamArtwork, AFailedWriteNamesTheFile) {
    TempDir dir;
    // The grid folder does not exist and is not created, so the first picture, 7p.jpg for id 7,
    // fails and its path is named.
    auto written = write_steam_artwork(dir / "no-grid", 7);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(),
              "Couldn't write " + (dir / "no-grid/7p.jpg").string() + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace orvane
