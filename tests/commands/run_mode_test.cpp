/*
 * Runs parse_run_mode over a table of argument lists and compares the console, update and autoplay
 * flags it returns with the expected ones. The cases expect flags to match only as whole, exact
 * arguments. They expect --update to imply console mode and --status to switch autoplay off. They
 * also expect even the first argument to be read as a flag.
 */
#include "commands/run_mode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

TEST(RunMode, FlagsMatchWholeArguments) {
    struct Case { std::vector<std::string> args; bool console, update, autoplay; };
    // Each case gives the expected console, update and autoplay values in that order; near misses
    // such as "--Play", "-play" or "--play=1" must leave all three false.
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
        // The arguments joined with spaces label each failing expectation, so a failure names the
        // case it came from.
        for (auto& a : c.args) joined += a + " ";
        EXPECT_EQ(m.console, c.console) << joined;
        EXPECT_EQ(m.update, c.update) << joined;
        EXPECT_EQ(m.autoplay, c.autoplay) << joined;
    }
}

}  // namespace
}  // namespace orvane
