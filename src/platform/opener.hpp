#pragma once
#include <expected>
#include <string>

namespace orvane::platform {

// Hands a folder or a web address to the desktop's opener (xdg-open) without waiting.
std::expected<void, std::string> open_in_explorer(const std::string& target);

}  // namespace orvane::platform
