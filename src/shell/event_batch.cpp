#include "shell/event_batch.hpp"

#include "commands/progress_report.hpp"
#include "shell/bridge.hpp"

#include <utility>

namespace orvane {

bool EventBatch::add(std::string_view name, std::string_view payload_json) {
    script_ += bridge_emit_script(name, payload_json);
    return name != PROGRESS_EVENT;
}

std::string EventBatch::take() { return std::exchange(script_, {}); }

}  // namespace orvane
