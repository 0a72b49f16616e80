#pragma once
// The application's own version, as the window configuration carries it.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr const char* APP_VERSION = "0.1.711";

// What kind of install this launcher manages.
inline constexpr const char* INSTALL_KIND = "windows";

// major.minor.patch, then an optional "-pre-release" and "+build" part.
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;
    std::string build;
};

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);
std::string semantic_version_text(const SemanticVersion& v);

// The version read as a semantic version and written back as text: "0.1.711".
std::string app_version_string();

}  // namespace orvane
