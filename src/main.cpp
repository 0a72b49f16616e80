// Start-up: the console mode (--status, --update) or the window.
#include "commands/console.hpp"
#include "commands/run_mode.hpp"
#include "common/fatal.hpp"
#include "install/install_archive.hpp"
#include "net/http_client.hpp"
#include "platform/standard_streams.hpp"
#include "platform/window_module.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#ifndef ORVANE_WINDOW_MODULE
#define ORVANE_WINDOW_MODULE "liborvane-window.so"
#endif

using orvane::fatal;

int main(int argc, char** argv) {
    orvane::platform::reserve_standard_streams();
    std::vector<std::string> args(argv, argv + argc);
    const orvane::RunMode mode = orvane::parse_run_mode(args);
    if (mode.console) {
        auto client = orvane::build_http_client();
        if (!client) fatal("http client", client.error());
        std::exit(orvane::run_command_line(*client, mode.update));
    }
    // A launcher killed in the middle of a swap may have left the old build aside.
    orvane::restore_interrupted_swap();
    auto window_main = orvane::platform::load_window_module(ORVANE_WINDOW_MODULE);
    if (!window_main) fatal("error while running the launcher", window_main.error());
    (*window_main)(mode.autoplay);
}
