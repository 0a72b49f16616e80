// The reader's cycle driven on a simulated timeline: cycles every 30 ms, button presses at
// given times, pad states over time spans, and the game-running flag over spans.
#include "pad/pad_logic.hpp"

#include "app/app.hpp"
#include "fake_app_handle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// g++ 12 warns about every member a designated initializer leaves to its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace orvane {
namespace {

using std::chrono::milliseconds;

// A button event reported at `at` ms on the timeline.
struct Press {
    int at;
    PadButton button;
};

// Pad `pad` reads `reading` for times in [from, to).
struct Hold {
    int pad;
    int from;
    int to;
    // When several holds cover the same pad and time, the one listed last wins, because read_pads
    // keeps overwriting the reading.
    PadReading reading;
};

// Half-open: from 0 to 500 covers cycles 30 to 480, but not 510.
struct Span {
    int from;
    int to;
    bool covers(int t) const { return from <= t && t < to; }
};

// The cycle time in ms at which a name went out, with the JSON quotes stripped.
struct Sent {
    int cycle;
    std::string name;
    bool operator==(const Sent&) const = default;
};

// Lets gtest print a Sent as "60:down" in failure messages.
void PrintTo(const Sent& s, std::ostream* os) { *os << s.cycle << ":" << s.name; }

struct Case {
    std::string name;
    int pads = 1;
    std::vector<Press> presses;
    std::vector<Hold> holds;
    std::vector<Span> game_running;
    std::optional<int> disconnect_at;  // no pad connected from then on
    // The last cycle played, inclusive. Cycles run at 30, 60 and so on, up to the largest multiple
    // of 30 not above it.
    int until = 1000;
    std::vector<Sent> expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

PadReading stick(float x, float y) { return PadReading{.dpad = {}, .stick_x = x, .stick_y = y}; }

// Sets only the flag matching `direction`. Stick values can ride along, as in dpad(PadName::Up, 0,
// 1.0f), which presses the pad and pushes the stick at once.
PadReading dpad(PadName direction, float x = 0.0f, float y = 0.0f) {
    PadReading r = stick(x, y);
    for (std::size_t i = 0; i < DIRECTIONS.size(); ++i) r.dpad[i] = DIRECTIONS[i].name == direction;
    return r;
}

constexpr int CYCLE_MS = 30;

// Plays a case's timeline as the gamepad library would show it to the reader.
class TimelineSource : public PadSource {
public:
    explicit TimelineSource(const Case& c) : case_(c) {}

    // Reports the last event's time, not the cycle's, so the cycle can time a press from the
    // moment it happened.
    PadTime now() const { return PadTime{} + milliseconds(clock_ms_); }

    // Sets the cycle time and rearms the check that the first wait of the new cycle is the full
    // PAD_EVENT_WAIT.
    void begin_cycle(int t) {
        cycle_ms_ = t;
        first_wait_ = true;
    }

    std::optional<PadEvent> next_event(milliseconds wait) override {
        // The cycle waits once, then only takes what is already there.
        EXPECT_EQ(wait, first_wait_ ? PAD_EVENT_WAIT : milliseconds(0));
        first_wait_ = false;
        // Delivers each press with at in (cycle - 30, cycle], in order. A press at 40 comes out in
        // cycle 60, one at 300 in cycle 300. Presses at or before an earlier cycle's time are
        // dropped rather than delivered late.
        while (next_press_ < case_.presses.size() && case_.presses[next_press_].at <= cycle_ms_) {
            const Press& p = case_.presses[next_press_++];
            if (p.at <= cycle_ms_ - CYCLE_MS) continue;
            // The clock jumps to the press's own time, so a press at 401 read in cycle 420 carries
            // time 401. Once nothing is left, the clock moves up to the cycle time.
            clock_ms_ = p.at;
            return PadEvent{PadEvent::Kind::ButtonPressed, p.button};
        }
        clock_ms_ = cycle_ms_;
        return std::nullopt;
    }

    void read_pads(std::vector<PadReading>& pads) override {
        pads.clear();
        // From disconnect_at on, no pad is reported. With 200, every cycle from 210 reads an empty
        // list.
        const int connected = case_.disconnect_at && cycle_ms_ >= *case_.disconnect_at ? 0 : case_.pads;
        for (int pad = 0; pad < connected; ++pad) {
            // A pad no hold covers at this time reads a default-constructed PadReading.
            PadReading reading;
            for (const Hold& h : case_.holds) {
                if (h.pad == pad && Span{h.from, h.to}.covers(cycle_ms_)) reading = h.reading;
            }
            pads.push_back(reading);
        }
    }

private:
    const Case& case_;
    std::size_t next_press_ = 0;
    int cycle_ms_ = 0;
    int clock_ms_ = 0;
    bool first_wait_ = true;
};

std::vector<Sent> play(const Case& c) {
    auto client = HttpClient::build();
    EXPECT_TRUE(client.has_value());
    App app(std::move(*client), false);
    auto handle = std::make_shared<test::FakeAppHandle>(app);
    TimelineSource source(c);
    // The cycle's clock is the source's clock, so all timing follows the simulated timeline.
    PadCycle cycle(source, [&] { return source.now(); });

    std::vector<Sent> sent;
    // Each cycle gets a fresh batch from run_cycle and then hands it to send_pad_batch, as the
    // reader would.
    for (int t = CYCLE_MS; t <= c.until; t += CYCLE_MS) {
        source.begin_cycle(t);
        const auto batch = cycle.run_cycle();
        // The flag is set after run_cycle but before sending, so the span covering t decides
        // whether cycle t's batch goes out. With spans from 0 to 500, everything up to cycle 480
        // is dropped.
        app.game_running = std::ranges::any_of(c.game_running, [&](const Span& s) { return s.covers(t); });
        // Only events added in this cycle are collected. Each must be a "pad" event whose payload
        // is a quoted string.
        const std::size_t before = handle->events().size();
        send_pad_batch(batch, *handle);
        const auto events = handle->events();
        for (std::size_t i = before; i < events.size(); ++i) {
            EXPECT_EQ(events[i].first, "pad");
            const std::string& payload = events[i].second;
            EXPECT_TRUE(payload.size() >= 2 && payload.front() == '"' && payload.back() == '"') << payload;
            sent.push_back({t, payload.substr(1, payload.size() - 2)});
        }
    }
    return sent;
}

class PadCycleTimeline : public testing::TestWithParam<Case> {};

TEST_P(PadCycleTimeline, SendsTheExpectedNames) {
    EXPECT_EQ(play(GetParam()), GetParam().expected);
}

using enum PadButton;

// Each Case's name becomes its test name. A worked trace of StickThresholds: 0.59 sends nothing.
// 0.6 sends "up" at 210. 0.35 and 0.3 keep the hold, repeating at 630 (the first cycle at or after
// 610) and at 780 (after 770). 0.29 ends the hold. 0.6 sends again at 900. In DpadHeldForOneSecond
// the press is at 20; the first repeat lands at 420, the next is due 560 and sent at 570, then 720
// and 870. The repeat due at 1010 finds the hold ended.
INSTANTIATE_TEST_SUITE_P(
    Cases, PadCycleTimeline,
    testing::Values(
        Case{.name = "DpadPressedAndReleasedWithinOneCycle",
             .presses = {{40, DpadDown}},
             .holds = {{0, 40, 50, dpad(PadName::Down)}},
             .until = 600,
             .expected = {{60, "down"}}},
        Case{.name = "DpadPressStillDownAtTheScan",
             .presses = {{40, DpadDown}},
             .holds = {{0, 40, 100, dpad(PadName::Down)}},
             .until = 600,
             .expected = {{60, "down"}}},
        // Repeats at the first cycle at or after 400 ms (here exactly at it), then 140 ms after the
        // cycle that sent.
        Case{.name = "DpadHeldForOneSecond",
             .presses = {{20, DpadDown}},
             .holds = {{0, 20, 1010, dpad(PadName::Down)}},
             .until = 1200,
             .expected = {{30, "down"}, {420, "down"}, {570, "down"}, {720, "down"}, {870, "down"}}},
        Case{.name = "TwoDirectionsInTurn",
             .presses = {{10, DpadDown}, {300, DpadRight}},
             .holds = {{0, 10, 300, dpad(PadName::Down)}, {0, 300, 900, dpad(PadName::Right)}},
             .until = 960,
             .expected = {{30, "down"}, {300, "right"}, {720, "right"}, {870, "right"}}},
        Case{.name = "StickThresholds",
             .holds = {{0, 30, 210, stick(0, 0.59f)},
                       {0, 210, 300, stick(0, 0.6f)},
                       {0, 300, 600, stick(0, 0.35f)},
                       {0, 600, 800, stick(0, 0.3f)},
                       {0, 800, 900, stick(0, 0.29f)},
                       {0, 900, 1000, stick(0, 0.6f)}},
             .until = 990,
             .expected = {{210, "up"}, {630, "up"}, {780, "up"}, {900, "up"}}},
        Case{.name = "StickDownLeftRight",
             .holds = {{0, 30, 100, stick(0, -0.6f)}, {0, 100, 200, stick(-0.6f, 0)}, {0, 200, 300, stick(0.6f, 0)}},
             .until = 290,
             .expected = {{30, "down"}, {120, "left"}, {210, "right"}}},
        // The held check comes before the candidate: a stronger sideways push does not win.
        Case{.name = "HeldStickBeatsStrongerAxisOnSamePad",
             .holds = {{0, 30, 200, stick(0, 0.9f)}, {0, 200, 700, stick(0.95f, 0.3f)}},
             .until = 690,
             .expected = {{30, "up"}, {450, "up"}, {600, "up"}}},
        Case{.name = "EqualDiagonalsCountAsVertical",
             .holds = {{0, 30, 60, stick(0.7f, 0.7f)},
                       {0, 90, 120, stick(-0.7f, -0.7f)},
                       {0, 150, 180, stick(-0.7f, 0.7f)},
                       {0, 210, 240, stick(0.7f, -0.7f)}},
             .until = 240,
             .expected = {{30, "up"}, {90, "down"}, {150, "up"}, {210, "down"}}},
        Case{.name = "TwoPadsStrongestStickThenEarlierPad",
             .pads = 2,
             .holds = {{0, 30, 60, stick(0.8f, 0)},
                       {1, 30, 60, stick(0, 0.9f)},
                       {0, 90, 120, stick(0.8f, 0)},
                       {1, 90, 120, stick(0, -0.8f)}},
             .until = 120,
             .expected = {{30, "up"}, {90, "right"}}},
        Case{.name = "DpadOnAnyPadBeatsSticks",
             .pads = 2,
             .holds = {{0, 30, 60, stick(0.9f, 0)},
                       {1, 30, 60, dpad(PadName::Down)},
                       {0, 90, 120, dpad(PadName::Left)},
                       {1, 90, 120, stick(0, 1.0f)}},
             .until = 120,
             .expected = {{30, "down"}, {90, "left"}}},
        Case{.name = "EarlierPadHoldingDecidesBeforeLaterDpad",
             .pads = 2,
             .holds = {{0, 30, 200, stick(0, 1.0f)}, {0, 200, 650, stick(0, 0.35f)}, {1, 200, 700, dpad(PadName::Down)}},
             .until = 690,
             .expected = {{30, "up"}, {450, "up"}, {600, "up"}, {660, "down"}}},
        Case{.name = "FaceButtonsAndStartNeverRepeat",
             .presses = {{10, South}, {400, East}, {401, West}, {402, North}, {403, Start}, {700, South}, {710, South}},
             .until = 1200,
             .expected = {{30, "a"}, {420, "b"}, {420, "x"}, {420, "y"}, {420, "start"}, {720, "a"}, {720, "a"}}},
        Case{.name = "UnnamedButtonsNeitherSendNorEndTheHold",
             .presses = {{10, DpadDown}, {100, Other}, {415, Other}, {800, Other}},
             .holds = {{0, 10, 1000, dpad(PadName::Down)}},
             .until = 600,
             .expected = {{30, "down"}, {420, "down"}, {570, "down"}}},
        Case{.name = "EventNamesBeforeTheScansName",
             .presses = {{50, South}},
             .holds = {{0, 40, 200, stick(0, 1.0f)}},
             .until = 90,
             .expected = {{60, "a"}, {60, "up"}}},
        Case{.name = "DpadPressRestartsDelayOfSameHeldDirection",
             .presses = {{300, DpadUp}},
             .holds = {{0, 10, 1000, stick(0, 1.0f)}, {0, 300, 310, dpad(PadName::Up, 0, 1.0f)}},
             .until = 900,
             .expected = {{30, "up"}, {300, "up"}, {720, "up"}, {870, "up"}}},
        // Dropped batches are not sent later; the hold keeps its own time meanwhile.
        Case{.name = "NothingSentWhileTheGameRuns",
             .presses = {{10, DpadDown}, {200, South}},
             .holds = {{0, 10, 1000, dpad(PadName::Down)}},
             .game_running = {{0, 500}},
             .until = 900,
             .expected = {{570, "down"}, {720, "down"}, {870, "down"}}},
        Case{.name = "NoPadConnectedDropsTheHold",
             .presses = {{10, DpadDown}},
             .holds = {{0, 10, 2000, dpad(PadName::Down)}},
             .disconnect_at = 200,
             .until = 900,
             .expected = {{30, "down"}}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(PadNames, ButtonMappingByPosition) {
    const std::vector<std::pair<PadButton, std::optional<std::string_view>>> table{
        {DpadUp, "up"}, {DpadDown, "down"}, {DpadLeft, "left"}, {DpadRight, "right"}, {South, "a"},
        {East, "b"},    {West, "x"},        {North, "y"},       {Start, "start"},     {Other, std::nullopt},
    };
    for (const auto& [button, text] : table) {
        const auto name = button_name(button);
        ASSERT_EQ(name.has_value(), text.has_value());
        if (name) {
            EXPECT_EQ(pad_name_text(*name), *text);
            // True exactly for the enumerators up to DpadRight. This relies on the four directions
            // coming first in PadButton's order.
            EXPECT_EQ(is_direction(*name), button <= DpadRight) << *text;
        }
    }
}

}  // namespace
}  // namespace orvane
