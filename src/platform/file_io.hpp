#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane {

// The whole regular file, or the bare system error text; nothing else (a FIFO, a device) is
// waited on or read, nor more than `max_bytes` bytes.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path,
                                                        std::size_t max_bytes = SIZE_MAX);

// Replaces what stands at the path (a file, or a link, which is not followed) with a new file,
// then writes all bytes and flushes them to the disk.
std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orvane
