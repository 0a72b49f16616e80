#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace orvane::platform {

// The raw value of an environment variable, or none when it is not set.
std::optional<std::string> env_var_os(const char* name);

// The value as text: none when unset or not valid UTF-8.
std::optional<std::string> env_var(const char* name);

// The user's local application-data folder ($XDG_DATA_HOME, else $HOME/.local/share).
std::optional<std::filesystem::path> local_app_data_dir();

}  // namespace orvane::platform
