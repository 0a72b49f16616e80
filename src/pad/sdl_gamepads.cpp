#include "pad/sdl_gamepads.hpp"

#include <algorithm>
#include <array>
#include <thread>

namespace orvane {

namespace {

// SDL2 has no blocking wait without a window of its own: SDL_WaitEventTimeout polls every
// millisecond, about 2 % of a core for an idle launcher. With a pad connected we poll at this
// step: a press waits at most this long for the next look, and with the way to the page
// (about a millisecond) it still reaches the page within one frame of 16 ms. With no pad,
// only a connection can come, and one look per wait is enough.
constexpr std::chrono::milliseconds POLL_STEP{15};

// SDL's D-pad buttons in the scan's order.
constexpr std::array<SDL_GameControllerButton, 4> DPAD_BUTTONS{
    SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};
static_assert(DIRECTIONS[0].name == PadName::Up && DIRECTIONS[1].name == PadName::Down &&
              DIRECTIONS[2].name == PadName::Left && DIRECTIONS[3].name == PadName::Right);

// SDL names buttons after the Xbox layout, so A is always the bottom one.
PadButton pad_button(Uint8 button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return PadButton::South;
    case SDL_CONTROLLER_BUTTON_B: return PadButton::East;
    case SDL_CONTROLLER_BUTTON_X: return PadButton::West;
    case SDL_CONTROLLER_BUTTON_Y: return PadButton::North;
    case SDL_CONTROLLER_BUTTON_START: return PadButton::Start;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::DpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::DpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::DpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::DpadRight;
    default: return PadButton::Other;
    }
}

float axis_value(Sint16 raw) {
    return std::max(-1.0f, static_cast<float>(raw) / 32767.0f);
}

SDL_JoystickID instance_id(SDL_GameController* controller) {
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
}

}  // namespace

std::expected<std::unique_ptr<SdlGamepads>, std::string> SdlGamepads::open() {
    // SDL would otherwise take over SIGINT and SIGTERM and turn them into quit events that
    // nobody reads, so the launcher could no longer be stopped by them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Names go by a button's position (the bottom one is "a"), not by its printed label.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        return std::unexpected(std::string(SDL_GetError()));
    }
    return std::unique_ptr<SdlGamepads>(new SdlGamepads());
}

SdlGamepads::SdlGamepads() {
    // Pads already there when someone else started SDL first bring no added events; take
    // them now (an added event that follows anyway is recognised by its id).
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_IsGameController(i)) add_controller(i);
    }
}

SdlGamepads::~SdlGamepads() {
    controllers_.clear();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void SdlGamepads::add_controller(int device_index) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    if (id < 0) return;
    if (std::ranges::any_of(controllers_, [&](const Controller& c) { return instance_id(c.get()) == id; })) return;
    if (SDL_GameController* controller = SDL_GameControllerOpen(device_index)) {
        controllers_.emplace_back(controller);
    }
}

void SdlGamepads::remove_controller(SDL_JoystickID id) {
    std::erase_if(controllers_, [&](const Controller& c) { return instance_id(c.get()) == id; });
}

bool SdlGamepads::wait_for_event(SDL_Event& event, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const std::chrono::steady_clock::duration step = controllers_.empty() ? wait : POLL_STEP;
    // The queue was filled by the look that ended the last wait, a scan ago: look at it first
    // and pump only after each sleep, so that a wait's end and the next wait's start share one
    // pump.
    for (;;) {
        if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return true;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        std::this_thread::sleep_for(std::min(left, step));
        SDL_PumpEvents();
    }
}

std::optional<PadEvent> SdlGamepads::next_event(std::chrono::milliseconds wait) {
    SDL_Event event;
    if (wait > std::chrono::milliseconds::zero()) {
        if (!wait_for_event(event, wait)) return std::nullopt;
    } else if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) {
        // Without a wait only what is queued counts, so a stream of input cannot hold the
        // cycle in its event loop.
        return std::nullopt;
    }

    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
        add_controller(event.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        remove_controller(event.cdevice.which);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        return PadEvent{PadEvent::Kind::ButtonPressed, pad_button(event.cbutton.button)};
    default:
        break;
    }
    return PadEvent{PadEvent::Kind::Other, PadButton::Other};
}

void SdlGamepads::read_pads(std::vector<PadReading>& pads) {
    pads.clear();
    for (const Controller& controller : controllers_) {
        SDL_GameController* c = controller.get();
        if (!SDL_GameControllerGetAttached(c)) continue;
        PadReading reading;
        for (std::size_t i = 0; i < DPAD_BUTTONS.size(); ++i) {
            reading.dpad[i] = SDL_GameControllerGetButton(c, DPAD_BUTTONS[i]) != 0;
        }
        reading.stick_x = axis_value(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX));
        // SDL's Y grows downwards; the scan wants up positive.
        reading.stick_y = -axis_value(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        pads.push_back(reading);
    }
}

}  // namespace orvane
