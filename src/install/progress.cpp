/*
 * Delivers progress reports either to the window, as "progress" events with a small JSON payload,
 * or to the console, as one line per phase. report picks the route from the reporter the variant
 * holds.
 */
#include "install/progress.hpp"

#include "install/console_print.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace orvane {

std::string progress_payload(const Progress& p) {
    // Only phase is JSON-escaped; done and total are plain numbers, e.g.
    // {"phase":"download","done":262144,"total":1048576}.
    return fmt::format(R"({{"phase":{},"done":{},"total":{}}})", nlohmann::json(p.phase).dump(), p.done, p.total);
}

std::expected<void, std::string> emit_progress(AppHandle& handle, const Progress& progress) {
    handle.emit_event("progress", progress_payload(progress));
    return {};
}

void print_progress(std::string& last_phase, const Progress& progress, std::FILE* out) {
    // Repeated reports of one phase print nothing, so a long download shows a single line.
    if (progress.phase == last_phase) return;
    console_print(out, "{} ...\n", progress.phase);
    std::fflush(out);
    last_phase = progress.phase;
}

void report(ProgressReporter& reporter, const Progress& progress) {
    if (auto* w = std::get_if<WindowReporter>(&reporter)) (void)emit_progress(*w->handle, progress);
    else if (auto* c = std::get_if<ConsoleReporter>(&reporter)) print_progress(c->last_phase, progress, c->out);
}

}  // namespace orvane
