#pragma once
// The two ways progress is shown: the "progress" event in the window, one line per phase on
// the console.
#include "app/app_handle.hpp"
#include "install/progress.hpp"

#include <cstdio>
#include <expected>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::string_view PROGRESS_EVENT = "progress";

// {"phase":"download","done":1,"total":2}
std::string progress_payload(const Progress& progress);

std::expected<void, std::string> emit_progress(AppHandle& handle, const Progress& progress);

// Prints "{phase} ...\n" when the phase differs from last_phase, which it then updates.
void print_progress(std::string& last_phase, const Progress& progress, std::FILE* out = stdout);

// Every report becomes a "progress" event of the handle's window.
ProgressCallback report_progress_to_window(AppHandle& handle);

// Each new phase becomes one line on `out`.
ProgressCallback report_progress_to_console(std::FILE* out = stdout);

}  // namespace orvane
