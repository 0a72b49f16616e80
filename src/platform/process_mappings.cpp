#include "platform/process_mappings.hpp"

#include "platform/proc_files.hpp"

#include <cstdint>
#include <string_view>

namespace orvane::platform {
namespace {

// The path of a line of "maps" after its five fields, with a newline in it written as "\012";
// empty for memory of no file or a name in brackets.
std::string_view mapped_name(std::string_view line, std::size_t at, std::string& decoded) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string_view::npos || line[at] != '/') return {};
    const auto path = line.substr(at);
    if (path.find('\\') == std::string_view::npos) return path;
    decoded.clear();
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path.compare(i, 4, "\\012") == 0) {
            decoded += '\n';
            i += 3;
        } else {
            decoded += path[i];
        }
    }
    return decoded;
}

}  // namespace

// Each file it has mapped, by the device ("MAJ:MIN" in hex) and inode columns, or by name
// (BuildFiles::mapped decides): the program's own file, the script or program the loader
// mapped, a library of the build.
bool maps_from(int view, const BuildFiles& build, std::string& text) {
    if (!read_proc(view, "maps", text, SIZE_MAX, true)) return false;
    std::string decoded;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        // range, permissions, offset, then the device and the inode
        std::size_t field = 0;
        for (int i = 0; i < 3 && field != std::string_view::npos; ++i) {
            field = line.find(' ', field);
            if (field != std::string_view::npos) ++field;
        }
        if (field == std::string_view::npos) continue;
        dev_t dev = 0;
        ino_t ino = 0;
        const char* after = parse_device_inode(line.data() + field, line.data() + line.size(), ' ', dev, ino);
        if (!after || ino == 0) continue;
        if (build.mapped(view, dev, ino, mapped_name(line, static_cast<std::size_t>(after - line.data()), decoded)))
            return true;
    }
    return false;
}

}  // namespace orvane::platform
