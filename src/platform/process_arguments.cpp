#include "platform/process_arguments.hpp"

#include "common/unique_fd.hpp"
#include "platform/proc_files.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <linux/openat2.h>
#include <optional>
#include <string_view>

namespace orvane::platform {
namespace {

// Lookups a process may cost the check: a command line is up to a few megabytes of arguments,
// each of which could lead through forty links of thousands of components.
constexpr std::size_t MOST_LOOKUPS = 32;

// The last name of a path, "." and trailing slashes aside ("a/b/./" is "b"); empty for "/"
// or "." (the root or the working folder, which are looked at by identity).
std::string_view last_name(std::string_view path) {
    while (!path.empty()) {
        const auto slash = path.rfind('/');
        const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (!name.empty() && name != ".") return name;
        if (slash == std::string_view::npos) break;
        path = path.substr(0, slash);
    }
    return {};
}

// Whether what the descriptor opened is a file of the build; it never waits on a stalled
// file system.
bool opened_in_build(long fd, const BuildFiles& build) {
    const UniqueFd file{static_cast<int>(fd)};
    struct statx sx{};
    return file.fd >= 0 && stat_at(file.fd, "", sx, AT_EMPTY_PATH) && build.holds(sx);
}

// The path from the folder open at `at` with no magic link followed: "/dev/fd/3" or
// "/proc/self/cwd" would lead into this process, not the one that named them. O_PATH opens
// nothing: no device, no FIFO, and, without O_DIRECTORY, no automount of the last component.
long open_path(int at, const char* path, std::uint64_t resolve) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = resolve | RESOLVE_NO_MAGICLINKS;
    return ::syscall(SYS_openat2, at, path, &how, sizeof how);
}

// One process's arguments looked up the way the check chose.
class Lookup {
public:
    Lookup(int view, int cwd, const BuildFiles& build) : view_(view), cwd_(cwd), build_(build) {}

    // Whether the argument leads to a file of the build: through the kernel's cache only
    // (what is not there is no file of the build), or, without that, only when it lies by
    // its name below the build's folder and from there on, on the build's own mount.
    bool leads_into(std::string_view arg) {
        const bool absolute = arg.front() == '/';
        if (!absolute && cwd_ < 0) return false;
        if (build_.lookup == PathLookup::Cached)
            return opened_in_build(open_path(absolute ? AT_FDCWD : cwd_, arg.data(), RESOLVE_CACHED), build_);
        if (build_.lookup != PathLookup::BelowBuild || build_.ids.folder() < 0) return false;
        std::string path;
        if (!absolute) {
            if (!cwd_path()) return false;
            path = *cwd_path_;
            if (!path.ends_with('/')) path += '/';
        }
        path += arg;
        if (!build_.names(path)) return false;
        std::string_view below = std::string_view(path).substr(build_.name.size());
        while (below.starts_with('/')) below.remove_prefix(1);
        const std::string rest = below.empty() ? "." : std::string(below);
        return opened_in_build(
            open_path(build_.ids.folder(), rest.c_str(), RESOLVE_BENEATH | RESOLVE_NO_XDEV), build_);
    }

private:
    // The working folder's path as the system keeps it: reading the link asks no file system.
    const std::optional<std::string>& cwd_path() {
        if (!cwd_read_) {
            cwd_read_ = true;
            std::array<char, PATH_MAX> buffer{};
            const ssize_t n = ::readlinkat(view_, "cwd", buffer.data(), buffer.size());
            if (n > 0 && static_cast<std::size_t>(n) < buffer.size() && buffer[0] == '/')
                cwd_path_.emplace(buffer.data(), static_cast<std::size_t>(n));
        }
        return cwd_path_;
    }

    int view_;
    int cwd_;
    const BuildFiles& build_;
    bool cwd_read_ = false;
    std::optional<std::string> cwd_path_;
};

}  // namespace

// Each argument that names a file or folder, a relative one from the working folder when
// that may be looked at: an interpreter has read and closed its script, which only its
// command line still names. What an argument names is never opened. A bare program name in
// front is one looked up in PATH, not in the working folder. Only an argument whose last name
// is one of the build's (or "..") can lead into it by its own names, and each is looked up
// once, up to a few dozen: one process costs the check little whatever it holds.
bool names_from(int view, int cwd, const BuildFiles& build, std::string& text) {
    if (build.lookup == PathLookup::None) return false;
    if (!read_proc(view, "cmdline", text)) return false;
    Lookup lookup(view, cwd, build);
    std::array<std::string_view, MOST_LOOKUPS> looked{};
    std::size_t lookups = 0;
    for (std::size_t at = 0; at < text.size() && lookups < MOST_LOOKUPS;) {
        const std::size_t end = std::min(text.find('\0', at), text.size());
        const std::string_view arg(text.data() + at, end - at);  // ends at a NUL: the string's for the last
        const bool program = at == 0;
        at = end + 1;
        if (arg.empty() || (program && arg.find('/') == std::string_view::npos)) continue;
        const auto name = last_name(arg);
        if (name.empty() || (name != ".." && !build.ids.has_name(name))) continue;
        if (std::find(looked.begin(), looked.begin() + lookups, arg) != looked.begin() + lookups) continue;
        looked[lookups++] = arg;
        if (lookup.leads_into(arg)) return true;
    }
    return false;
}

}  // namespace orvane::platform
