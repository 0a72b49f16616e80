#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace orvane {

// Writes every safe entry of a ZIP archive below `target` (which exists), in the order of
// the central directory, never through a link. Entries with unsafe names are skipped; the
// error is the user-facing text.
std::expected<void, std::string> extract_zip_archive(const std::filesystem::path& archive,
                                                     const std::filesystem::path& target);

}  // namespace orvane
