#pragma once
// The gamepad reader's cycle without the gamepad library: button names, hold-to-repeat and
// the scan of the pads. The library and the clock come in from outside, so the timing rules
// can be driven step by step.
#include "app/app_handle.hpp"

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvane {

using PadClock = std::chrono::steady_clock;
using PadTime = PadClock::time_point;

inline constexpr std::chrono::milliseconds PAD_EVENT_WAIT{30};
inline constexpr std::chrono::milliseconds REPEAT_DELAY{400};
inline constexpr std::chrono::milliseconds REPEAT_INTERVAL{140};
inline constexpr float STICK_PRESS = 0.6f;
inline constexpr float STICK_HOLD = 0.3f;

// The nine names the page understands; the first four are directions.
enum class PadName { Up, Down, Left, Right, A, B, X, Y, Start };

std::string_view pad_name_text(PadName name);
bool is_direction(PadName name);

// A button by its standard position. Other stands for every button without a name
// (Select, guide, shoulders, triggers, stick clicks, anything unidentified).
enum class PadButton { DpadUp, DpadDown, DpadLeft, DpadRight, South, East, West, North, Start, Other };

std::optional<PadName> button_name(PadButton button);

struct DirectionEntry {
    PadButton button;
    PadName name;
};

// The order in which the scan tests a pad's D-pad.
inline constexpr std::array<DirectionEntry, 4> DIRECTIONS{{
    {PadButton::DpadUp, PadName::Up},
    {PadButton::DpadDown, PadName::Down},
    {PadButton::DpadLeft, PadName::Left},
    {PadButton::DpadRight, PadName::Right},
}};

struct PadEvent {
    enum class Kind { ButtonPressed, Other };
    Kind kind = Kind::Other;
    PadButton button = PadButton::Other;
};

// One pad as the scan sees it: its D-pad in DIRECTIONS order and its left stick, -1 to 1,
// Y positive upwards (0 for a pad without that axis).
struct PadReading {
    std::array<bool, 4> dpad{};
    float stick_x = 0.0f;
    float stick_y = 0.0f;
};

struct HeldDirection {
    PadName name;
    PadTime due;
};

// What the reader needs of the gamepad library.
class PadSource {
public:
    virtual ~PadSource() = default;
    // The next event, waiting up to `wait` for it (zero: only what is already there).
    virtual std::optional<PadEvent> next_event(std::chrono::milliseconds wait) = 0;
    // The connected pads now, in the library's order (the same from cycle to cycle).
    virtual void read_pads(std::vector<PadReading>& pads) = 0;
};

// The direction the pads decide, if any: the first pad with a D-pad button down or a stick
// still pushing toward `held`, else the strongest stick at STICK_PRESS or more.
std::optional<PadName> scan_pads(std::span<const PadReading> pads, const std::optional<HeldDirection>& held);

// The reader's state from cycle to cycle.
class PadCycle {
public:
    PadCycle(PadSource& source, std::function<PadTime()> now);

    // Takes the events, scans the pads and returns the names to send, in order.
    std::vector<PadName> run_cycle();

    const std::optional<HeldDirection>& held() const { return held_; }

private:
    PadSource& source_;
    std::function<PadTime()> now_;
    std::optional<HeldDirection> held_;
    std::vector<PadReading> pads_;  // reused to spare an allocation per cycle
};

// Sends each name as a "pad" event, unless the game runs: then the whole batch is dropped.
void send_pad_batch(std::span<const PadName> batch, AppHandle& handle);

}  // namespace orvane
