#include "platform/process_arguments.hpp"

#include "common/unique_fd.hpp"
#include "platform/proc_files.hpp"

#include <algorithm>
#include <linux/openat2.h>
#include <string_view>

namespace orvane::platform {
namespace {

// Whether the path, from the folder open at `at`, leads to a file of the build. It is
// resolved with no magic link followed: "/dev/fd/3" or "/proc/self/cwd" would lead into this
// process, not the one that named them. An O_PATH descriptor opens nothing: no device, no
// FIFO, and, without O_DIRECTORY, no automount of the last component.
bool leads_into(int at, const char* path, const BuildFiles& build) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_MAGICLINKS;
    const UniqueFd file{static_cast<int>(::syscall(SYS_openat2, at, path, &how, sizeof how))};
    struct statx sx{};
    return file.fd >= 0 && stat_at(file.fd, "", sx, AT_EMPTY_PATH) && build.holds(sx);
}

}  // namespace

// Each argument that names a file or folder, a relative one from the working folder when
// that may be looked at: an interpreter has read and closed its script, which only its
// command line still names. What an argument names is never opened. A bare program name in
// front is one looked up in PATH, not in the working folder.
bool names_from(int view, int cwd, const BuildFiles& build, std::string& text) {
    if (!read_proc(view, "cmdline", text)) return false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\0', at), text.size());
        const std::string_view arg(text.data() + at, end - at);  // ends at a NUL: the string's for the last
        const bool program = at == 0;
        at = end + 1;
        if (arg.empty() || (program && arg.find('/') == std::string_view::npos)) continue;
        const bool absolute = arg.front() == '/';
        if ((absolute || cwd >= 0) && leads_into(absolute ? AT_FDCWD : cwd, arg.data(), build)) return true;
    }
    return false;
}

}  // namespace orvane::platform
