/*
 * Tests the guard that begin_download hands out on app.downloading. A claim sets the flag, and a
 * second claim is refused with a message while the first is held. Moving the guard keeps the flag
 * set, and destroying the last holder clears it. A race test has eight threads claim at once and
 * expects exactly one winner in each of fifty rounds.
 */
#include "app/app.hpp"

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
        // Clearing destroys the winning guard, which must release the flag before the next round
        // starts.
        guards.clear();
        EXPECT_FALSE(app.downloading.load());
    }
}

}  // namespace
}  // namespace orvane
