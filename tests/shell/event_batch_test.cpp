#include "shell/event_batch.hpp"

#include "shell/bridge.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(EventBatch, ProgressWaitsAndEverythingLeavesInOrderWithNoneDropped) {
    EventBatch batch;
    std::string sent;
    for (int i = 0; i < 50; ++i) {
        const std::string payload = R"({"phase":"download","done":)" + std::to_string(i) + R"(,"total":50})";
        EXPECT_FALSE(batch.add("progress", payload)) << "a progress report may wait";
        sent += bridge_emit_script("progress", payload);
    }
    EXPECT_TRUE(batch.add("pad", R"("down")")) << "any other event goes at once";
    sent += bridge_emit_script("pad", R"("down")");
    EXPECT_EQ(batch.take(), sent);
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(batch.take(), "");
    EXPECT_TRUE(batch.add("game-exited", "3"));
    EXPECT_EQ(batch.take(), bridge_emit_script("game-exited", "3"));
}

}  // namespace
}  // namespace orvane
