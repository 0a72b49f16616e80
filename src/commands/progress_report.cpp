/*
 * Turns progress reports into a JSON "progress" event for the window or, on the console, one line
 * per phase. The console callback keeps the last phase it printed in its own captured string.
 */
#include "commands/progress_report.hpp"

#include "common/console_print.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace orvane {

std::string progress_payload(const Progress& p) {
    // The phase goes through JSON so quotes and control characters come out escaped; done and
    // total are written as plain numbers.
    return fmt::format(R"({{"phase":{},"done":{},"total":{}}})", nlohmann::json(p.phase).dump(), p.done, p.total);
}

std::expected<void, std::string> emit_progress(AppHandle& handle, const Progress& progress) {
    handle.emit_event(PROGRESS_EVENT, progress_payload(progress));
    return {};
}

void print_progress(std::string& last_phase, const Progress& progress, std::FILE* out) {
    if (progress.phase == last_phase) return;
    console_print(out, "{} ...\n", progress.phase);
    std::fflush(out);
    last_phase = progress.phase;
}

ProgressCallback report_progress_to_window(AppHandle& handle) {
    return [&handle](const Progress& progress) { (void)emit_progress(handle, progress); };
}

ProgressCallback report_progress_to_console(std::FILE* out) {
    return [out, last_phase = std::string()](const Progress& progress) mutable {
        print_progress(last_phase, progress, out);
    };
}

}  // namespace orvane
