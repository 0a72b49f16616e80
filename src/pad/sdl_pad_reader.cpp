#include "pad/pad_reader.hpp"

#include "common/console_print.hpp"
#include "pad/pad_logic.hpp"
#include "pad/sdl_gamepads.hpp"

#include <cstdio>
#include <utility>

namespace orvane {

void pad_reader_thread(std::shared_ptr<AppHandle> handle) {
    auto gamepads = SdlGamepads::open();
    if (!gamepads) {
        // A closed or full standard error must not end the launcher.
        console_print(stderr, "no gamepad support: {}\n", gamepads.error());
        return;
    }
    // Runs with the process: nothing asks this thread to stop.
    PadCycle cycle(**gamepads, [] { return PadClock::now(); });
    for (;;) {
        const auto batch = cycle.run_cycle();
        send_pad_batch(batch, *handle);
    }
}

}  // namespace orvane
