#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane {

// The whole file, or the bare system error text.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// Creates or empties the file, then writes all bytes and flushes them to the disk.
std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orvane
