#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace orvane {

// Threads that inflate a ZIP build's files: one for each processor.
unsigned zip_unpack_workers();

// Writes every safe entry of a ZIP archive below `target` (which exists), never through a
// link. One pass over the central directory takes the entries in order, skips those with
// unsafe names and makes the folders and (empty) files; then `workers` threads fill the
// files (fewer where the central directory is too big for that many readers in memory).
// With one worker each file is written where the pass meets it. Either way the result,
// and the error (the first failing entry's, user-facing text), are the same.
std::expected<void, std::string> extract_zip_archive(const std::filesystem::path& archive,
                                                     const std::filesystem::path& target,
                                                     unsigned workers = zip_unpack_workers());

}  // namespace orvane
