#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::string_view PLATFORM = "windows-x86_64";
inline constexpr std::string_view INSTALLER_ARTIFACT = "windows-x86_64-nsis";

struct Artifact {
    std::string file;
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;
    bool operator==(const Artifact&) const = default;
};

using ArtifactMap = std::map<std::string, Artifact, std::less<>>;

struct LauncherRelease {
    std::string version;
    ArtifactMap files;
    bool operator==(const LauncherRelease&) const = default;
};

struct Manifest {
    std::string version;
    std::optional<std::string> commit;
    std::optional<std::string> published_at;
    ArtifactMap game;
    std::optional<LauncherRelease> launcher;
    bool operator==(const Manifest&) const = default;
};

// Accepts the document whole or rejects it; the explanation is for tests and logs only.
std::expected<Manifest, std::string> parse_manifest(std::string_view body);

// The game build for PLATFORM, or none.
const Artifact* find_platform_artifact(const Manifest& manifest);

}  // namespace orvane
