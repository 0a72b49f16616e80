#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace orvane {

// Unpacks a gzip-compressed tar archive below `target` (which exists). libarchive only
// reads; the entries are written here, under the launcher's rules for paths and links.
// The error is the user-facing text: "Bad archive: " and the tar reader's text, or for an
// archive that cannot be opened the bare system text.
std::expected<void, std::string> unpack_gzip_tar(const std::filesystem::path& archive,
                                                 const std::filesystem::path& target);

}  // namespace orvane
