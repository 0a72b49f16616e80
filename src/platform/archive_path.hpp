#pragma once
// Names from archives and manifests are read the way the launcher's home system reads
// paths: "/" and "\" both separate, and a drive ("C:") or UNC prefix may lead.
#include <string_view>
#include <vector>

namespace orvane::platform {

enum class PathPart { Prefix, Root, CurDir, ParentDir, Normal };

struct PathComponent {
    PathPart kind;
    std::string_view text;
    bool operator==(const PathComponent&) const = default;
};

bool is_path_separator(char c);

// The components in order. "." inside the path and empty components are dropped, as
// the home system does; a leading "." stays as CurDir.
std::vector<PathComponent> path_components(std::string_view path);

}  // namespace orvane::platform
