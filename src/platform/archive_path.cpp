#include "platform/archive_path.hpp"

namespace orvane::platform {

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

namespace {

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length of a leading prefix: "C:", or "\\server\share", "\\?\...", "\\.\device".
std::size_t prefix_length(std::string_view p) {
    if (p.size() >= 2 && is_drive_letter(p[0]) && p[1] == ':') return 2;
    if (p.size() >= 3 && p[0] == '\\' && p[1] == '\\') {
        // Two more components belong to the prefix: server and share, or "?"/"." and the next.
        std::size_t i = 2;
        for (int parts = 0; parts < 2 && i < p.size(); ++parts) {
            while (i < p.size() && p[i] != '\\') ++i;
            if (parts == 0 && i < p.size()) ++i;
        }
        return i;
    }
    return 0;
}

}  // namespace

std::vector<PathComponent> path_components(std::string_view path) {
    std::vector<PathComponent> out;
    const std::size_t plen = prefix_length(path);
    if (plen > 0) out.push_back({PathPart::Prefix, path.substr(0, plen)});
    std::string_view rest = path.substr(plen);
    if (!rest.empty() && is_path_separator(rest.front())) {
        out.push_back({PathPart::Root, rest.substr(0, 1)});
    } else if (plen > 0 && path[0] == '\\') {
        // A UNC or verbatim prefix always has a root after it.
        out.push_back({PathPart::Root, std::string_view{}});
    }
    bool first = true;
    std::size_t i = 0;
    while (i <= rest.size()) {
        std::size_t j = i;
        while (j < rest.size() && !is_path_separator(rest[j])) ++j;
        std::string_view part = rest.substr(i, j - i);
        if (part == "..") out.push_back({PathPart::ParentDir, part});
        else if (part == ".") {
            // Only a "." that opens a relative path counts.
            if (first && out.empty()) out.push_back({PathPart::CurDir, part});
        } else if (!part.empty()) out.push_back({PathPart::Normal, part});
        if (!part.empty()) first = false;
        if (j >= rest.size()) break;
        i = j + 1;
    }
    return out;
}

}  // namespace orvane::platform
