#pragma once
#include "common/unique_fd.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace orvane::platform {

// Opens a file for reading without waiting on it: a FIFO or a device in the file's place
// (links followed) is refused at once, with EISDIR for a folder and EINVAL for anything else
// that is no regular file. The descriptor reads blocking, as usual.
std::expected<UniqueFd, int> open_regular_file(const std::filesystem::path& path);

// A regular file opened as above, by its name in the folder open at `dir`, never through a
// link (ELOOP), with its size.
struct OpenRegularFile {
    UniqueFd file;
    std::uint64_t size = 0;
};
std::expected<OpenRegularFile, int> open_regular_file_in(int dir, const std::filesystem::path& name);

// The whole file, or the system's error number (ENOENT also for a missing folder on the path),
// for callers that treat a missing file apart from other failures. The file must be regular
// (see open_regular_file); more than `max_bytes` bytes fail with EFBIG (a larger size is seen
// before anything is read), memory running out with ENOMEM.
std::expected<std::string, int> read_file_or_errno(const std::filesystem::path& path,
                                                   std::size_t max_bytes = SIZE_MAX);

}  // namespace orvane::platform
