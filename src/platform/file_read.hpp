#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace orvane::platform {

// The whole file, or the system's error number (ENOENT also for a missing folder on the path),
// for callers that treat a missing file apart from other failures.
std::expected<std::string, int> read_file_or_errno(const std::filesystem::path& path);

}  // namespace orvane::platform
