/*
 * Turns archive entry names into relative paths below an unpacking folder, walking the parts that
 * platform::path_components splits out. safe_entry_path keeps a depth count and refuses only names
 * that climb above the top. tar_entry_path drops drive, root and "." parts, and refuses any "..".
 */
#include "install/entry_path.hpp"

#include "platform/archive_path.hpp"

namespace orvane {

using platform::PathPart;

std::optional<std::filesystem::path> safe_entry_path(std::string_view name) {
    // A NUL would end the name early once it is passed on as a C string, so the entry is refused.
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    // depth counts the Normal parts still open. For example, "a/../b" goes 1, 0, 1 and gives "b",
    // while "../b" fails at once because depth is still 0.
    int depth = 0;
    std::filesystem::path out;
    for (const auto& part : platform::path_components(name)) {
        switch (part.kind) {
        case PathPart::Prefix:
        case PathPart::Root: return std::nullopt;
        case PathPart::CurDir: break;
        case PathPart::ParentDir:
            if (depth == 0) return std::nullopt;
            --depth;
            // The home system resolves ".." by the name alone, so no folder needs to exist.
            out = out.parent_path();
            break;
        case PathPart::Normal:
            ++depth;
            out /= std::string(part.text);
            break;
        }
    }
    return out;
}

std::optional<std::filesystem::path> tar_entry_path(std::string_view name) {
    std::filesystem::path out;
    for (const auto& part : platform::path_components(name)) {
        switch (part.kind) {
        case PathPart::Prefix:
        case PathPart::Root:
        case PathPart::CurDir: break;
        case PathPart::ParentDir: return std::nullopt;
        case PathPart::Normal: out /= std::string(part.text); break;
        }
    }
    // A name made only of roots or "." parts, such as "/" or "./", leaves nothing to write.
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace orvane
