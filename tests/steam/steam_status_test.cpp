/*
 * Tests the available and added flags of steam_status. Added holds only while every account's
 * shortcuts file has the shortcut that add_steam_shortcut wrote for the launcher's current path. A
 * set SteamGameId, even an empty one, also counts as added once a Steam install is found. With no
 * install, both flags stay false.
 */
#include "steam/steam_status.hpp"

#include "fake_steam.hpp"
#include "steam/add_to_steam.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::FakeSteam;
using test::ScopedEnv;
using test::TempDir;

struct Expect {
    bool available, added;
};

void expect_status(Expect e) {
    const SteamStatus s = steam_status();
    EXPECT_EQ(s.available, e.available);
    EXPECT_EQ(s.added, e.added);
}

TEST(SteamStatus, WithoutSteamNothingIsAvailableOrAdded) {
    TempDir home;
    ScopedEnv env("HOME", home.path().string());
    ScopedEnv unset("SteamGameId", std::nullopt);
    expect_status({false, false});
    ScopedEnv game_id("SteamGameId", "123");
    expect_status({false, false});
}

TEST(SteamStatus, AddedOnlyWhenEveryAccountHasTheShortcut) {
    FakeSteam steam;
    // available needs only the accounts; added needs a shortcut in each account's file.
    expect_status({true, false});  // no account has a shortcuts file yet
    ASSERT_TRUE(add_steam_shortcut(false));
    expect_status({true, true});

    const auto first = steam.accounts().at(0) / "config" / "shortcuts.vdf";
    const std::string written = test::read_file(first);

    // Each damaged, emptied or removed version of the first account's file clears added, even
    // though the other accounts still hold the shortcut.
    test::write_file(first, std::string("\x00shortcuts\x00\x08\x08", 13));
    expect_status({true, false});
    test::write_file(first, std::string("\x01shortcuts\x00x\x00\x08", 14));
    expect_status({true, false});
    test::write_file(first, std::string("\x00shortcuts\x00", 11));
    expect_status({true, false});
    fs::remove(first);
    expect_status({true, false});

    // The launcher at another place is another shortcut.
    test::write_file(first, written);
    expect_status({true, true});
    // Setting APPIMAGE moves the launcher's path, so the stored shortcut no longer matches.
    ScopedEnv elsewhere("APPIMAGE", "/elsewhere/Orvane.AppImage");
    expect_status({true, false});
}

TEST(SteamStatus, StartedBySteamCountsAsAdded) {
    FakeSteam steam;
    // An empty SteamGameId value still counts as started by Steam.
    ScopedEnv game_id("SteamGameId", "");
    expect_status({true, true});
    // With no account folders, available drops to false, but added stays true through SteamGameId.
    for (const auto& account : steam.accounts()) fs::remove_all(account);
    expect_status({false, true});
}

}  // namespace
}  // namespace orvane
