#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvane {

// Start-up failures that leave nothing to run: one line on standard error, exit code 101.
inline constexpr int FATAL_EXIT_CODE = 101;

[[noreturn]] inline void fatal(const char* message, const std::string& details) {
    std::fprintf(stderr, "%s: %s\n", message, details.c_str());
    std::fflush(stderr);
    std::exit(FATAL_EXIT_CODE);
}

}  // namespace orvane
