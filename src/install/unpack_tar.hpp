#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace orvane {

// Unpacks a gzip-compressed tar archive below `target` (which exists). libarchive only
// reads; the entries are written here, under the launcher's rules for paths and links.
// The error is the tar reader's text, without the "Bad archive" lead-in, or for an
// archive that cannot be opened the bare system text (`opened` then stays false).
struct TarFailure {
    bool opened = true;
    std::string text;
};
std::expected<void, TarFailure> unpack_gzip_tar(const std::filesystem::path& archive,
                                                const std::filesystem::path& target);

}  // namespace orvane
