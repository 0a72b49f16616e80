/*
 * Turns gamepad input into the page's "pad" events. run_cycle drains the source's button presses,
 * then scans the pads' current state with scan_pads. It keeps one held direction between cycles,
 * which gives hold-to-repeat: the first emit, then one more after REPEAT_DELAY, then one every
 * REPEAT_INTERVAL. send_pad_batch then emits the batch unless the game is running.
 */
#include "pad/pad_logic.hpp"

#include "app/app.hpp"

#include <cmath>
#include <string>
#include <utility>

namespace orvane {

std::string_view pad_name_text(PadName name) {
    switch (name) {
    case PadName::Up: return "up";
    case PadName::Down: return "down";
    case PadName::Left: return "left";
    case PadName::Right: return "right";
    case PadName::A: return "a";
    case PadName::B: return "b";
    case PadName::X: return "x";
    case PadName::Y: return "y";
    case PadName::Start: return "start";
    }
    return "";
}

bool is_direction(PadName name) {
    for (const auto& entry : DIRECTIONS) {
        if (entry.name == name) return true;
    }
    return false;
}

std::optional<PadName> button_name(PadButton button) {
    // D-pad buttons map through DIRECTIONS, so they share the scan's table; Other and any unlisted
    // button give no name.
    for (const auto& entry : DIRECTIONS) {
        if (entry.button == button) return entry.name;
    }
    switch (button) {
    case PadButton::South: return PadName::A;
    case PadButton::East: return PadName::B;
    case PadButton::West: return PadName::X;
    case PadButton::North: return PadName::Y;
    case PadButton::Start: return PadName::Start;
    default: return std::nullopt;
    }
}

namespace {

// How far the stick pushes toward a direction.
float stick_toward(const PadReading& pad, PadName direction) {
    switch (direction) {
    case PadName::Up: return pad.stick_y;
    case PadName::Down: return -pad.stick_y;
    case PadName::Left: return -pad.stick_x;
    case PadName::Right: return pad.stick_x;
    default: return 0.0f;
    }
}

}  // namespace

std::optional<PadName> scan_pads(std::span<const PadReading> pads, const std::optional<HeldDirection>& held) {
    std::optional<PadName> candidate;
    float candidate_strength = 0.0f;
    for (const auto& pad : pads) {
        for (std::size_t i = 0; i < DIRECTIONS.size(); ++i) {
            // Any pad's D-pad beats every stick, even a stronger stick candidate from an earlier
            // pad; within a pad, Up is tested before Down, Left and Right.
            if (pad.dpad[i]) return DIRECTIONS[i].name;
        }
        // Hysteresis: a held direction stays decided while its stick is still at 0.3 or more,
        // though a fresh push needs 0.6.
        if (held && stick_toward(pad, held->name) >= STICK_HOLD) return held->name;

        const float ax = std::fabs(pad.stick_x);
        const float ay = std::fabs(pad.stick_y);
        // A diagonal with equal axes counts as vertical.
        const bool horizontal = ax > ay;
        const PadName direction = horizontal ? (pad.stick_x > 0.0f ? PadName::Right : PadName::Left)
                                             : (pad.stick_y > 0.0f ? PadName::Up : PadName::Down);
        const float strength = horizontal ? ax : ay;
        // Strictly greater, so on equal strength the earlier pad keeps the candidate. For example,
        // a stick at (0.7, -0.2) gives Right with strength 0.7.
        if (strength >= STICK_PRESS && (!candidate || strength > candidate_strength)) {
            candidate = direction;
            candidate_strength = strength;
        }
    }
    return candidate;
}

// source_ is a reference, so the source must outlive this cycle.
PadCycle::PadCycle(PadSource& source, std::function<PadTime()> now) : source_(source), now_(std::move(now)) {}

std::vector<PadName> PadCycle::run_cycle() {
    std::vector<PadName> batch;
    // Only the first read waits, up to PAD_EVENT_WAIT; the rest take only the events already
    // queued.
    for (auto event = source_.next_event(PAD_EVENT_WAIT); event; event = source_.next_event({})) {
        if (event->kind != PadEvent::Kind::ButtonPressed) continue;
        const auto name = button_name(event->button);
        if (!name) continue;
        batch.push_back(*name);
        // Setting held here means the scan below sees the same D-pad direction as already held, so
        // one press is not sent twice. For example, a press of Up at t=0 sends Up; t=400ms sends
        // Up again, with the next repeat due at 540ms.
        if (is_direction(*name)) held_ = HeldDirection{*name, now_() + REPEAT_DELAY};
    }

    const PadTime now = now_();
    source_.read_pads(pads_);
    const auto decided = scan_pads(pads_, held_);
    if (!decided) {
        held_.reset();
    } else if (held_ && held_->name == *decided) {
        if (now >= held_->due) {
            batch.push_back(*decided);
            held_->due = now + REPEAT_INTERVAL;
        }
    } else {
        batch.push_back(*decided);
        held_ = HeldDirection{*decided, now + REPEAT_DELAY};
    }
    return batch;
}

void send_pad_batch(std::span<const PadName> batch, AppHandle& handle) {
    if (batch.empty()) return;
    // One reading for the whole batch: it is sent or dropped as a unit.
    if (handle.state().game_running.load()) return;
    for (const PadName name : batch) {
        // Each name goes out quoted, as a JSON string such as "up".
        handle.emit_event("pad", std::string("\"").append(pad_name_text(name)).append("\""));
    }
}

}  // namespace orvane
