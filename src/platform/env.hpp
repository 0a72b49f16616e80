#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane::platform {

// The raw value of an environment variable, or none when it is not set.
std::optional<std::string> env_var_os(const char* name);

// The value as text: none when unset or not valid UTF-8.
std::optional<std::string> env_var(const char* name);

// A duration the tests set through the environment, as a positive number of milliseconds;
// `otherwise` when it is unset or not such a number.
std::chrono::milliseconds env_milliseconds(const char* name, std::chrono::milliseconds otherwise);

// The user's local application-data folder ($XDG_DATA_HOME, else $HOME/.local/share).
std::optional<std::filesystem::path> local_app_data_dir();

}  // namespace orvane::platform
