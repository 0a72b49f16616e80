#include "shell/event_batch.hpp"

#include "shell/bridge.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(EventBatch, ProgressWaitsAndEverythingLeavesInOrderWithNoneDropped) {
    EventBatch batch;
    const auto start = EventBatch::Clock::now();
    std::string sent;
    for (int i = 0; i < 50; ++i) {
        const std::string payload = R"({"phase":"download","done":)" + std::to_string(i) + R"(,"total":50})";
        EXPECT_FALSE(batch.add("progress", payload, start + i * 20ms)) << "a progress report may wait";
        // Each one is told how long ago it was taken, as the batch leaves at 1.5 s.
        sent += bridge_emit_script("progress", payload, 1500.0 - i * 20);
    }
    EXPECT_TRUE(batch.add("pad", R"("down")", start + 1500ms)) << "any other event goes at once";
    sent += bridge_emit_script("pad", R"("down")", 0);
    EXPECT_EQ(batch.take(start + 1500ms), sent);
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(batch.take(start + 1600ms), "");
    // A clock read on another thread a moment after the window thread's is no age below 0.
    EXPECT_TRUE(batch.add("game-exited", "3", start + 2001500us));
    EXPECT_EQ(batch.take(start + 2s), bridge_emit_script("game-exited", "3", 0));
}

}  // namespace
}  // namespace orvane
