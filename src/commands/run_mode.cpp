/*
 * Reads the command line into a RunMode by looking for three exact flags.
 */
#include "commands/run_mode.hpp"

#include <algorithm>

namespace orvane {

RunMode parse_run_mode(std::span<const std::string> args) {
    auto has = [&](std::string_view flag) { return std::find(args.begin(), args.end(), flag) != args.end(); };
    RunMode m;
    m.update = has("--update");
    m.console = m.update || has("--status");
    // Console mode wins, so --status --play gives autoplay false.
    m.autoplay = !m.console && has("--play");
    return m;
}

}  // namespace orvane
