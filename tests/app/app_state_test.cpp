#include "app/app.hpp"
#include "app/run_mode.hpp"
#include "platform/steam_deck.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace orvane {
namespace {


TEST(DownloadGuard, OneHolderAtATime) {
    App app(*build_http_client(), false);
    {
        auto first = begin_download(app.downloading);
        ASSERT_TRUE(first);
        EXPECT_TRUE(app.downloading.load());
        auto second = begin_download(app.downloading);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), "Another download is already running");
        EXPECT_TRUE(app.downloading.load()) << "a refused claim leaves the holder's flag set";
        DownloadGuard moved = std::move(*first);
        EXPECT_TRUE(app.downloading.load());
    }
    EXPECT_FALSE(app.downloading.load());
    EXPECT_TRUE(begin_download(app.downloading));
}

TEST(DownloadGuard, RacingClaimantsExactlyOneWins) {
    App app(*build_http_client(), false);
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> wins{0};
        std::vector<std::optional<DownloadGuard>> guards(8);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                if (auto g = begin_download(app.downloading)) {
                    ++wins;
                    guards[i].emplace(std::move(*g));
                }
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(wins.load(), 1);
        guards.clear();
        EXPECT_FALSE(app.downloading.load());
    }
}

TEST(LatestRelease, CopiesTheCachedManifest) {
    App app(*build_http_client(), true);
    EXPECT_TRUE(app.autoplay);
    auto none = latest_release_or_error(app);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "Check for updates first");
    Manifest m;
    m.version = "1.0";
    m.game["windows-x86_64"] = Artifact{"f", "u", 1, "s"};
    m.launcher = LauncherRelease{"0.2", {}};
    app.set_latest_release(m);
    auto copy = latest_release_or_error(app);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, m);
}

TEST(RunMode, FlagsMatchWholeArguments) {
    struct Case { std::vector<std::string> args; bool console, update, autoplay; };
    for (const auto& c : std::vector<Case>{
             {{"orvane-launcher"}, false, false, false},
             {{"orvane-launcher", "--play"}, false, false, true},
             {{"orvane-launcher", "--status", "--play"}, true, false, false},
             {{"orvane-launcher", "--update"}, true, true, false},
             {{"orvane-launcher", "--update", "--status"}, true, true, false},
             {{"orvane-launcher", "--status", "--update"}, true, true, false},
             {{"orvane-launcher", "--Play"}, false, false, false},
             {{"orvane-launcher", "-play"}, false, false, false},
             {{"orvane-launcher", "---play"}, false, false, false},
             {{"orvane-launcher", "--play=1"}, false, false, false},
             {{"orvane-launcher", " --play"}, false, false, false},
             {{"--play"}, false, false, true},
             {{"--status"}, true, false, false},
             {{"x", "--play", "--play", "other"}, false, false, true},
         }) {
        auto m = parse_run_mode(c.args);
        std::string joined;
        for (auto& a : c.args) joined += a + " ";
        EXPECT_EQ(m.console, c.console) << joined;
        EXPECT_EQ(m.update, c.update) << joined;
        EXPECT_EQ(m.autoplay, c.autoplay) << joined;
    }
}

TEST(ReadTrimmedFile, TrimsAndRefusesWhatIsNotText) {
    test::TempDir tmp;
    test::write_file(tmp / "a", "  Valve \n");
    test::write_file(tmp / "b", "\xFF" "Valve");
    test::write_file(tmp / "c", "\xE2\x80\x83Jupiter\t");
    EXPECT_EQ(read_trimmed_file(tmp / "a"), "Valve");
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
    for (const char* v : {" 1", "1 ", "true", "0", ""}) {
        test::ScopedEnv deck("SteamDeck", v);
        EXPECT_EQ(is_steam_deck(), board_is_deck) << "'" << v << "'";
    }
}

}  // namespace
}  // namespace orvane
