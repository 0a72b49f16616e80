#pragma once
// Events on their way to the page. Progress reports come far more often than a screen shows
// them, and every script run in the page costs the web process: they wait a moment and go
// together, in order, none dropped. Any other event goes at once and takes the waiting ones
// with it, so the page hears everything in the order it was sent. Each event keeps the moment
// it was taken, so that the page can count a report at that time, however long it waited.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// How long a progress report may wait for others: in front, and while another window has the
// focus (where the page still shows it, but nobody watches it closely).
inline constexpr std::chrono::milliseconds EVENT_BATCH_DELAY{100};
inline constexpr std::chrono::milliseconds EVENT_BATCH_DELAY_AWAY{1000};

class EventBatch {
public:
    using Clock = std::chrono::steady_clock;

    // Adds an event taken at `taken`; answers whether the batch must go now (else within the
    // delay).
    bool add(std::string_view name, std::string_view payload_json, Clock::time_point taken);

    // The waiting events as one script, in the order they came, each with the moment it was
    // taken; the batch is empty afterwards.
    std::string take();

    bool empty() const { return waiting_.empty(); }

private:
    struct Waiting {
        std::string name;
        std::string payload_json;
        Clock::time_point taken;
    };
    std::vector<Waiting> waiting_;
};

}  // namespace orvane
