/*
 * Queues events with the moment each was taken and, on take, turns each one into an emit script,
 * in arrival order.
 */
#include "shell/event_batch.hpp"

#include "commands/progress_report.hpp"
#include "shell/bridge.hpp"

namespace orvane {

bool EventBatch::add(std::string_view name, std::string_view payload_json, Clock::time_point taken) {
    waiting_.push_back({std::string(name), std::string(payload_json), taken});
    // Only a non-progress event asks for an immediate send.
    return name != PROGRESS_EVENT;
}

std::string EventBatch::take() {
    std::string script;
    for (const auto& event : waiting_) {
        const double time_ms = std::chrono::duration<double, std::milli>(event.taken.time_since_epoch()).count();
        script += bridge_emit_script(event.name, event.payload_json, time_ms);
    }
    waiting_.clear();
    return script;
}

}  // namespace orvane
