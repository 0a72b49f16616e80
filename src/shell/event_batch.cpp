#include "shell/event_batch.hpp"

#include "commands/progress_report.hpp"
#include "shell/bridge.hpp"

#include <algorithm>

namespace orvane {

bool EventBatch::add(std::string_view name, std::string_view payload_json, Clock::time_point taken) {
    waiting_.push_back({std::string(name), std::string(payload_json), taken});
    return name != PROGRESS_EVENT;
}

std::string EventBatch::take(Clock::time_point now) {
    std::string script;
    for (const auto& event : waiting_) {
        const double age_ms = std::chrono::duration<double, std::milli>(now - event.taken).count();
        script += bridge_emit_script(event.name, event.payload_json, std::max(age_ms, 0.0));
    }
    waiting_.clear();
    return script;
}

}  // namespace orvane
