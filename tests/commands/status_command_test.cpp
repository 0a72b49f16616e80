/*
 * Calls status through a FakeAppHandle and checks the JSON text it returns. It first checks the
 * exact key order and values for an empty data folder. It then checks how gameInstalled,
 * installedVersion and gameRunning follow files in the data folder, the app's game_running field
 * and locks held on game.lock. ScopedEnv values point the data folder, the release feed and HOME
 * into a temporary folder.
 */
#include "app/app.hpp"
#include "commands/commands.hpp"

#include "fake_app_handle.hpp"
#include "lock_holder.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvane {
namespace {

using test::ScopedEnv;

TEST(StatusCommand, KeysInOrderAndFreshValues) {
    test::TempDir home;
    ScopedEnv home_env("ORVANE_HOME", home.path().string());
    ScopedEnv feed("ORV_RELEASE_FEED", "http://example.test/base/api/releases/latest");
    ScopedEnv deck("SteamDeck", "1");
    // HOME names a folder that does not exist, so steam is expected to report neither available
    // nor added.
    ScopedEnv user_home("HOME", (home / "nohome").string());  // no Steam here
    App app(*build_http_client(), true);
    test::FakeAppHandle handle(app);

    // status is called again after every change, so each expectation sees the files and locks as
    // they are at that moment.
    auto r = status(handle, app);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, R"({"launcherVersion":"0.1.711","platform":"windows-x86_64","installedVersion":null,)"
                  R"("gameInstalled":false,"gameRunning":false,"dataDir":")" + home.path().string() +
                  R"(","siteUrl":"http://example.test/base","installKind":"windows","steamDeck":true,)"
                  R"("autoplay":true,"steam":{"available":false,"added":false}})");

    // An executable without state.json counts as installed, with no version.
    test::write_file(home / "game" / "orvane.exe", "x");
    // Setting game_running on the app alone is enough to make gameRunning true.
    app.game_running = true;
    auto j = nlohmann::json::parse(*status(handle, app));
    EXPECT_EQ(j["gameInstalled"], true);
    EXPECT_EQ(j["installedVersion"], nullptr);
    EXPECT_EQ(j["gameRunning"], true);

    // A game another launcher started runs for this one too; a swap's exclusive hold is no game.
    app.game_running = false;
    EXPECT_EQ(nlohmann::json::parse(*status(handle, app))["gameRunning"], false);
    {
        // An exclusive hold on game.lock, the kind a swap takes, must not read as a running game.
        test::LockHolder swap(home / "game.lock");
        EXPECT_EQ(nlohmann::json::parse(*status(handle, app))["gameRunning"], false);
    }
    {
        // A shared hold, as a game started by another launcher keeps, reads as running; once it is
        // released, the next call reads false again.
        test::LockHolder other_game(home / "game.lock", test::LockHolder::Kind::Shared);
        EXPECT_EQ(nlohmann::json::parse(*status(handle, app))["gameRunning"], true);
    }
    EXPECT_EQ(nlohmann::json::parse(*status(handle, app))["gameRunning"], false);

    test::write_file(home / "state.json", R"({"installedVersion":"3.1"})");
    std::filesystem::remove(home / "game" / "orvane.exe");
    // A directory where orvane.exe should be must not count as installed, while state.json's
    // version is still reported.
    std::filesystem::create_directories(home / "game" / "orvane.exe");
    j = nlohmann::json::parse(*status(handle, app));
    EXPECT_EQ(j["installedVersion"], "3.1");
    EXPECT_EQ(j["gameInstalled"], false) << "a folder is not the game";
}

}  // namespace
}  // namespace orvane
