#pragma once
// Events on their way to the page. Progress reports come far more often than a screen shows
// them, and every script run in the page costs the web process: they wait a moment and go
// together, in order, none dropped. Any other event goes at once and takes the waiting ones
// with it, so the page hears everything in the order it was sent.
#include <chrono>
#include <string>
#include <string_view>

namespace orvane {

// How long a progress report may wait for others: in front, and while another window has the
// focus (where the page still shows it, but nobody watches it closely).
inline constexpr std::chrono::milliseconds EVENT_BATCH_DELAY{100};
inline constexpr std::chrono::milliseconds EVENT_BATCH_DELAY_AWAY{1000};

class EventBatch {
public:
    // Adds the event's script; answers whether the batch must go now (else within the delay).
    bool add(std::string_view name, std::string_view payload_json);

    // The waiting scripts as one, in the order they came; the batch is empty afterwards.
    std::string take();

    bool empty() const { return script_.empty(); }

private:
    std::string script_;
};

}  // namespace orvane
