#pragma once
// Starting a program that the launcher never waits for (Steam's own script).
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::platform {

// Starts the program with these arguments, its standard input, output and error on the null
// device, and lets it go: it is not the launcher's child afterwards, so it never lingers as
// an unreaped process. The error is the system's error text when it cannot be started.
std::expected<void, std::string> spawn_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& args);

}  // namespace orvane::platform
