#pragma once
#include <filesystem>
#include <string>

namespace orvane {

// A path as text for people: invalid UTF-8 bytes become U+FFFD.
std::string path_display(const std::filesystem::path& path);

}  // namespace orvane
