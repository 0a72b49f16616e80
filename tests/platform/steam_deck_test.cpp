/*
 * Tests the text reader that trims what it reads and the check is_steam_deck makes, first from the
 * SteamDeck environment variable and then from the board files.
 */
#include "platform/steam_deck.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(ReadTrimmedFile, TrimsAndRefusesWhatIsNotText) {
    test::TempDir tmp;
    test::write_file(tmp / "a", "  Valve \n");
    test::write_file(tmp / "b", "\xFF" "Valve");
    test::write_file(tmp / "c", "\xE2\x80\x83Jupiter\t");
    EXPECT_EQ(read_trimmed_file(tmp / "a"), "Valve");
    // File b does not read as text, so it gives the empty string, as does a missing file or a
    // directory; in c the leading bytes are trimmed along with the tab.
    EXPECT_EQ(read_trimmed_file(tmp / "b"), "");
    EXPECT_EQ(read_trimmed_file(tmp / "c"), "Jupiter");
    EXPECT_EQ(read_trimmed_file(tmp / "missing"), "");
    EXPECT_EQ(read_trimmed_file(tmp.path()), "");
}

TEST(SteamDeck, EnvironmentVariableMustBeExactlyOne) {
    {
        test::ScopedEnv deck("SteamDeck", "1");
        EXPECT_TRUE(is_steam_deck());
    }
    // Other values fall through to the board files, which on this machine are not a Deck's.
    const bool board_is_deck = [] {
        test::ScopedEnv deck("SteamDeck", std::nullopt);
        return is_steam_deck();
    }();
    // Only the exact value "1" decides: each near miss, the empty value included, must give the
    // same answer as with the variable unset.
    for (const char* v : {" 1", "1 ", "true", "0", ""}) {
        test::ScopedEnv deck("SteamDeck", v);
        EXPECT_EQ(is_steam_deck(), board_is_deck) << "'" << v << "'";
    }
}

}  // namespace
}  // namespace orvane
