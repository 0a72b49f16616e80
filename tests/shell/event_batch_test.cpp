#include "shell/event_batch.hpp"

#include "shell/bridge.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The moment an event was taken, in milliseconds of the launcher's monotonic clock.
double ms(EventBatch::Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

TEST(EventBatch, ProgressWaitsAndEverythingLeavesInOrderWithNoneDroppedEachAtTheMomentItWasTaken) {
    EventBatch batch;
    const auto start = EventBatch::Clock::now();
    std::string sent;
    for (int i = 0; i < 50; ++i) {
        const std::string payload = R"({"phase":"download","done":)" + std::to_string(i) + R"(,"total":50})";
        EXPECT_FALSE(batch.add("progress", payload, start + i * 20ms)) << "a progress report may wait";
        sent += bridge_emit_script("progress", payload, ms(start + i * 20ms));
    }
    EXPECT_TRUE(batch.add("pad", R"("down")", start + 1500ms)) << "any other event goes at once";
    sent += bridge_emit_script("pad", R"("down")", ms(start + 1500ms));
    // However late the batch leaves, its events keep their moments.
    EXPECT_EQ(batch.take(), sent);
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(batch.take(), "");
}

}  // namespace
}  // namespace orvane
