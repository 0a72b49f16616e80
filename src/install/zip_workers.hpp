#pragma once
// The second half of a ZIP unpacking: the files the pass over the central directory made
// (empty) are filled by several threads at once.
#include "platform/folder_tree.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct ZipFileJob {
    std::uint64_t index = 0;             // in the central directory
    std::filesystem::path relative;      // below the unpacking folder
    std::uint64_t size = 0;              // uncompressed, for the order of the work
    std::optional<std::uint32_t> crc;    // as the central directory gives it
    bool replaced = false;               // a later entry took the name: only its content is checked
};

struct EntryError {
    std::uint64_t index = 0;
    std::string text;
};

// Inflates every job's entry into its file, biggest first, on up to `workers` threads,
// each reading the archive open at `archive_fd` through a libzip handle of its own. Every
// job before the first failing one (in entry order) is done; the result is that failure.
std::optional<EntryError> fill_zip_files(int archive_fd, const platform::FolderTree& tree,
                                         std::vector<ZipFileJob> jobs, unsigned workers);

}  // namespace orvane
