#pragma once
// Progress of a download, handed to whoever shows it: the window turns it into "progress"
// events, the console into one line per phase.
#include <cstdint>
#include <functional>
#include <string>

namespace orvane {

inline constexpr std::uint64_t PROGRESS_STEP = 262144;

struct Progress {
    std::string phase;  // "download", "verify" or "extract"
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool operator==(const Progress&) const = default;
};

// Never fails: a report that cannot be delivered is dropped.
using ProgressCallback = std::function<void(const Progress&)>;

}  // namespace orvane
