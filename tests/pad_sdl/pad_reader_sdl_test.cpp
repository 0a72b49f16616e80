// The real reader thread, fed by SDL virtual game controllers. One reader per process,
// started once and never stopped, as in the launcher. This thread starts SDL first, so that
// it can attach pads; the reader's own start then only adds to SDL's counts.
#include "pad/pad_reader.hpp"

#include "app/app.hpp"
#include "fake_app_handle.hpp"
#include "test_support.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long and how often the pad tests look again.
constexpr auto PAD_WAIT = 20s;
constexpr auto PAD_POLL = 2ms;

// A virtual controller with every standard button and axis (SDL maps them in its own
// enumeration order), opened here to set its state.
SDL_Joystick* attach_pad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Orvane test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    EXPECT_NE(joystick, nullptr) << SDL_GetError();
    return joystick;
}

// The reader's own controller for a pad, once it has opened it.
SDL_GameController* readers_controller(SDL_JoystickID id) { return SDL_GameControllerFromInstanceID(id); }

void detach_pad(SDL_Joystick* joystick) {
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
    SDL_JoystickClose(joystick);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    EXPECT_TRUE(test::eventually([&] { return readers_controller(id) == nullptr; }, PAD_WAIT, PAD_POLL))
        << "the reader kept the pad open";
}

struct Reader {
    App* app;
    std::shared_ptr<test::FakeAppHandle> handle;
};

Reader& reader() {
    static Reader* const r = [] {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        EXPECT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // A pad that is there before the reader starts. Once the reader has opened it (under
        // SDL's joystick lock), its start-up is over and the tests may use SDL beside it.
        SDL_Joystick* early = attach_pad();

        auto client = HttpClient::build();
        EXPECT_TRUE(client.has_value());
        auto* app = new App(std::move(*client), false);  // the reader keeps it to the end
        auto handle = std::make_shared<test::FakeAppHandle>(*app);
        std::thread(pad_reader_thread, handle->clone_handle()).detach();

        const SDL_JoystickID early_id = SDL_JoystickInstanceID(early);
        EXPECT_TRUE(test::eventually([&] { return readers_controller(early_id) != nullptr; }, PAD_WAIT, PAD_POLL))
            << "the reader never opened a pad connected before it started";
        detach_pad(early);
        return new Reader{app, handle};
    }();
    return *r;
}

// The "pad" names sent since event number `mark`.
std::vector<std::string> names_since(std::size_t mark) {
    std::vector<std::string> names;
    const auto events = reader().handle->events();
    for (std::size_t i = mark; i < events.size(); ++i) {
        EXPECT_EQ(events[i].first, "pad");
        const std::string& payload = events[i].second;
        EXPECT_TRUE(payload.size() >= 2 && payload.front() == '"' && payload.back() == '"') << payload;
        names.push_back(payload.substr(1, payload.size() - 2));
    }
    return names;
}

std::size_t event_count() { return reader().handle->events().size(); }

bool wait_for_name(std::size_t mark, const std::string& name) {
    return reader().handle->wait_for_events([&](const auto& events) {
        for (std::size_t i = mark; i < events.size(); ++i) {
            if (events[i].second == "\"" + name + "\"") return true;
        }
        return false;
    });
}

std::vector<std::string> without_repeats(std::vector<std::string> names) {
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// A pad for one test. Each change returns once the reader's pump has taken it in: the
// reader's controller shares this joystick, whose state only its pump updates.
class VirtualPad {
public:
    VirtualPad() {
        reader();
        joystick_ = attach_pad();
        id_ = SDL_JoystickInstanceID(joystick_);
        EXPECT_TRUE(test::eventually([&] { return readers_controller(id_) != nullptr; }, PAD_WAIT, PAD_POLL))
            << "the reader never opened the pad";
    }
    ~VirtualPad() { detach_pad(joystick_); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    void set_button(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
        ASSERT_TRUE(test::eventually([&] { return (SDL_JoystickGetButton(joystick_, button) != 0) == down; },
                                     PAD_WAIT, PAD_POLL));
    }
    void set_axis(SDL_GameControllerAxis axis, Sint16 value) {
        SDL_JoystickSetVirtualAxis(joystick_, axis, value);
        ASSERT_TRUE(test::eventually([&] { return SDL_JoystickGetAxis(joystick_, axis) == value; }, PAD_WAIT, PAD_POLL));
    }
    // A whole press: down until the reader has sent `name`, then up again.
    void press(SDL_GameControllerButton button, const std::string& name) {
        const std::size_t mark = event_count();
        set_button(button, true);
        ASSERT_TRUE(wait_for_name(mark, name));
        set_button(button, false);
    }

private:
    SDL_Joystick* joystick_ = nullptr;
    SDL_JoystickID id_ = -1;
};

TEST(PadThreadSdl, FaceButtonsGoByPositionAndOtherButtonsAreIgnored) {
    VirtualPad pad;
    const std::size_t mark = event_count();
    // Buttons without a name, held down through the named presses.
    const SDL_GameControllerButton unnamed[] = {
        SDL_CONTROLLER_BUTTON_BACK,         SDL_CONTROLLER_BUTTON_GUIDE,     SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK,
        SDL_CONTROLLER_BUTTON_MISC1,        SDL_CONTROLLER_BUTTON_PADDLE1};
    for (auto button : unnamed) pad.set_button(button, true);
    pad.set_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    pad.set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);

    pad.press(SDL_CONTROLLER_BUTTON_A, "a");
    pad.press(SDL_CONTROLLER_BUTTON_B, "b");
    pad.press(SDL_CONTROLLER_BUTTON_X, "x");
    pad.press(SDL_CONTROLLER_BUTTON_Y, "y");
    pad.press(SDL_CONTROLLER_BUTTON_START, "start");

    EXPECT_EQ(names_since(mark), (std::vector<std::string>{"a", "b", "x", "y", "start"}));
    for (auto button : unnamed) pad.set_button(button, false);
    pad.set_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
    pad.set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
}

TEST(PadThreadSdl, HeldDpadSendsAtOnceThenRepeatsOnTheRealClock) {
    VirtualPad pad;
    const std::size_t mark = event_count();
    const auto before = Clock::now();
    pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    ASSERT_TRUE(reader().handle->wait_for_events([&](const auto& events) { return events.size() >= mark + 4; }));
    pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
    // Released: the next name is the next press, no late "down".
    pad.press(SDL_CONTROLLER_BUTTON_A, "a");

    auto names = names_since(mark);
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(names.back(), "a");
    names.pop_back();
    EXPECT_EQ(without_repeats(names), std::vector<std::string>{"down"});
    // However slow the machine, repeats never come sooner than 400 ms, then 140 ms apart.
    const long most = 1 + (elapsed >= 400ms ? 1 + (elapsed - 400ms) / 140ms : 0);
    EXPECT_LE(static_cast<long>(names.size()), most) << "in " << elapsed.count() << " ms";
}

TEST(PadThreadSdl, LeftStickDirectionsWithYPointingUp) {
    VirtualPad pad;
    std::size_t mark = event_count();
    // Just short of 0.6 upwards (SDL counts up as negative): nothing.
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTY, -19660);
    pad.press(SDL_CONTROLLER_BUTTON_A, "a");
    EXPECT_EQ(names_since(mark), std::vector<std::string>{"a"});

    mark = event_count();
    struct Push {
        SDL_GameControllerAxis axis;
        Sint16 value;
        std::string name;
    };
    const Push pushes[] = {{SDL_CONTROLLER_AXIS_LEFTY, -19661, "up"},
                           {SDL_CONTROLLER_AXIS_LEFTX, 32767, "right"},
                           {SDL_CONTROLLER_AXIS_LEFTY, 32767, "down"},
                           {SDL_CONTROLLER_AXIS_LEFTX, -32768, "left"}};
    for (const Push& push : pushes) {
        const std::size_t before = event_count();
        pad.set_axis(push.axis, push.value);
        ASSERT_TRUE(wait_for_name(before, push.name)) << push.name;
        pad.set_axis(push.axis, 0);
    }
    EXPECT_EQ(without_repeats(names_since(mark)), (std::vector<std::string>{"up", "right", "down", "left"}));
}

TEST(PadThreadSdl, NothingIsSentWhileTheGameRuns) {
    VirtualPad pad;
    const std::size_t mark = event_count();
    reader().app->game_running = true;
    pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
    pad.set_button(SDL_CONTROLLER_BUTTON_A, false);
    pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    reader().app->game_running = false;

    pad.press(SDL_CONTROLLER_BUTTON_B, "b");
    EXPECT_EQ(names_since(mark), std::vector<std::string>{"b"});
}

TEST(PadThreadSdl, PadsComeAndGo) {
    std::optional<VirtualPad> first(std::in_place);
    VirtualPad second;
    const std::size_t mark = event_count();
    second.press(SDL_CONTROLLER_BUTTON_X, "x");
    first->set_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    ASSERT_TRUE(wait_for_name(mark, "down"));
    // Unplugged while held: the hold ends with it.
    first.reset();
    second.press(SDL_CONTROLLER_BUTTON_Y, "y");
    EXPECT_EQ(without_repeats(names_since(mark)), (std::vector<std::string>{"x", "down", "y"}));
}

}  // namespace
}  // namespace orvane
