#pragma once
// Progress of a download: the "progress" event in the window, one line per phase on
// the console.
#include "app/app_handle.hpp"

#include <cstdint>
#include <cstdio>
#include <expected>
#include <string>
#include <variant>

namespace orvane {

inline constexpr std::uint64_t PROGRESS_STEP = 262144;

struct Progress {
    std::string phase;  // "download", "verify" or "extract"
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool operator==(const Progress&) const = default;
};

// {"phase":"download","done":1,"total":2}
std::string progress_payload(const Progress& progress);

std::expected<void, std::string> emit_progress(AppHandle& handle, const Progress& progress);

// Prints "{phase} ...\n" when the phase differs from last_phase, which it then updates.
void print_progress(std::string& last_phase, const Progress& progress, std::FILE* out = stdout);

struct WindowReporter {
    AppHandle* handle;
};

struct ConsoleReporter {
    std::string last_phase;
    std::FILE* out = stdout;
};

using ProgressReporter = std::variant<WindowReporter, ConsoleReporter>;

// Never fails: a report that cannot be delivered is dropped.
void report(ProgressReporter& reporter, const Progress& progress);

}  // namespace orvane
