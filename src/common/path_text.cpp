/*
 * Turns paths into display text and tests, by components, whether one path lies below another.
 */
#include "common/path_text.hpp"

#include "common/utf8.hpp"

namespace orvane {

std::string path_display(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

bool path_is_below(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    // A path equal to the folder is not below it: /a/b is below /a, but /a is not.
    return p != path.end();
}

}  // namespace orvane
