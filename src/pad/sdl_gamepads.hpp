#pragma once
// The gamepad library behind the reader: SDL2's game controller API.
#include "pad/pad_logic.hpp"

#include <SDL.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class SdlGamepads : public PadSource {
public:
    // Starts SDL's game controller subsystem; the error is SDL's own text.
    static std::expected<std::unique_ptr<SdlGamepads>, std::string> open();

    ~SdlGamepads() override;
    SdlGamepads(const SdlGamepads&) = delete;
    SdlGamepads& operator=(const SdlGamepads&) = delete;

    std::optional<PadEvent> next_event(std::chrono::milliseconds wait) override;
    void read_pads(std::vector<PadReading>& pads) override;

private:
    struct ControllerClose {
        void operator()(SDL_GameController* c) const { SDL_GameControllerClose(c); }
    };
    using Controller = std::unique_ptr<SDL_GameController, ControllerClose>;

    SdlGamepads();
    bool wait_for_event(SDL_Event& event, std::chrono::milliseconds wait);
    void add_controller(int device_index);
    void remove_controller(SDL_JoystickID id);

    std::vector<Controller> controllers_;  // in the order they were connected
};

}  // namespace orvane
