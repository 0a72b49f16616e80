#pragma once
// Fetches one artifact into the downloads folder through a ".part" file, hashing while
// writing; only a file of the right size and digest gets its final name.
#include "install/progress.hpp"
#include "net/http_client.hpp"
#include "release/manifest.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The last component of the artifact's `file` when it is a plain name.
std::optional<std::string> download_file_name(std::string_view file);

// The path of the verified file, or the user-facing error text.
std::expected<std::filesystem::path, std::string> download_artifact(const HttpClient& client, const Artifact& artifact,
                                                                   const ProgressCallback& reporter);

}  // namespace orvane
