#pragma once
// Which archive entries may be written, and where below the unpacking folder.
#include <filesystem>
#include <optional>
#include <string_view>

namespace orvane {

// A ZIP entry's name as a relative path, or none when the entry must be skipped: a NUL,
// a drive or root, or a ".." that climbs above the top.
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);

// A tar entry's path below the base: drive, root and "." dropped; none for an entry with
// any ".." or with nothing left.
std::optional<std::filesystem::path> tar_entry_path(std::string_view name);

}  // namespace orvane
