/*
 * Tests two parsers of Windows tool output, both given text directly. One takes the trimmed text
 * after the first REG_SZ on the first line that holds it. The other tells whether a task list
 * names steam.exe in any letter case.
 */
#include "platform/windows_tool_output.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvane::platform {
namespace {

TEST(RegOutput, TakesTheTrimmedTextAfterRegSzOnItsFirstLine) {
    struct Case {
        std::string output;
        std::optional<std::string> path;
    };
    // Absent and empty differ: std::nullopt means no REG_SZ line was found, while "" is a value
    // that was found but is empty.
    const Case cases[] = {
        {"\r\nHKEY_CURRENT_USER\\Software\\Valve\\Steam\r\n    SteamPath    REG_SZ    c:/program files (x86)/steam\r\n\r\n",
         "c:/program files (x86)/steam"},
        {"SteamPath REG_SZ d:/games/steam", "d:/games/steam"},           // a last line without a line feed
        {"SteamPath\tREG_SZ\t\xe3\x80\x80x\xe3\x80\x80\r\n", "x"},          // Unicode white space (U+3000)
        {"SteamPath    REG_SZ    \r\n", ""},                              // an empty value is a candidate too
        {"a REG_SZ first\nb REG_SZ second\n", "first"},                   // later lines are not looked at
        {"a REG_SZ x REG_SZ y\n", "x REG_SZ y"},                          // only the first REG_SZ splits
        {"SteamPath REG_EXPAND_SZ e:/steam\n", std::nullopt},
        {"SteamPath reg_sz e:/steam\n", std::nullopt},                    // exact letters
        {"ERROR: The system was unable to find the specified registry key or value.\r\n", std::nullopt},
        {"", std::nullopt},
        {"SteamPath REG_SZ c:/st\xff" "eam\n", "c:/st\xef\xbf\xbd" "eam"}, // invalid UTF-8 becomes U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(steam_path_from_reg_output(c.output), c.path) << c.output;
}

TEST(TasklistOutput, NamesSteamInAnyLetterCase) {
    struct Case {
        std::string output;
        bool running;
    };
    // steamwebhelper.exe begins like steam.exe but must not match, so only the whole name counts;
    // two non-text bytes before the name do not stop a match.
    const Case cases[] = {
        {"\r\nsteam.exe                    12345 Console                    1     85,312 K\r\n", true},
        {"Steam.EXE                    12345 Console                    1     85,312 K\r\n", true},
        {"\xff\xfeSTEAM.exe", true},
        {"INFO: No tasks are running which match the specified criteria.\r\n", false},
        {"steamwebhelper.exe           4242 Console                    1     10,000 K\r\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(tasklist_lists_steam(c.output), c.running) << c.output;
}

}  // namespace
}  // namespace orvane::platform
