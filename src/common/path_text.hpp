#pragma once
#include <filesystem>
#include <string>

namespace orvane {

// A path as text for people: invalid UTF-8 bytes become U+FFFD.
std::string path_display(const std::filesystem::path& path);

// Whether `path` names something below `folder`, component by component (neither is resolved).
bool path_is_below(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace orvane
