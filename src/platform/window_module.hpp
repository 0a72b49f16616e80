#pragma once
#include <expected>
#include <string>

namespace orvane::platform {

using WindowMain = void (*)(bool autoplay);

// Loads the window module that sits beside the running executable and gives its entry.
std::expected<WindowMain, std::string> load_window_module(const std::string& file_name);

}  // namespace orvane::platform
