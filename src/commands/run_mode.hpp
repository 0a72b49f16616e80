#pragma once
#include <span>
#include <string>

namespace orvane {

struct RunMode {
    bool console = false;  // --status or --update
    bool update = false;   // --update
    bool autoplay = false; // --play (window mode only)
};

// Every argument, the program name included, is compared whole with the three flags.
RunMode parse_run_mode(std::span<const std::string> args);

}  // namespace orvane
