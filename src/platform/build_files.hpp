#pragma once
// The build whose use the running check looks for, as each look at a process needs it.
#include "common/unique_fd.hpp"
#include "platform/tree_identities.hpp"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace orvane::platform {

// How a path a process names may be looked up without waiting on a file system that never
// answers: only through what the kernel has cached (every path of the build is, the walk has
// just been there), or, on a kernel without that, only below the build's own folder and on its
// mount. None where openat2 is refused altogether.
enum class PathLookup { Cached, BelowBuild, None };

inline PathLookup path_lookup_here(int folder) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_CACHED;
    const UniqueFd probe{static_cast<int>(::syscall(SYS_openat2, folder < 0 ? AT_FDCWD : folder, ".", &how, sizeof how))};
    if (probe.fd >= 0 || errno == EAGAIN) return PathLookup::Cached;
    return errno == ENOSYS || errno == EPERM ? PathLookup::None : PathLookup::BelowBuild;
}

// What the build is made of: the identities of its files and folders, and its resolved name
// for mappings whose identity the file system shows otherwise (overlayfs). How paths are looked
// up is decided once, for the whole check.
struct BuildFiles {
    TreeIdentities ids;
    std::string name;
    PathLookup lookup = path_lookup_here(ids.folder());

    bool holds(const struct statx& sx) const {
        return ids.contains(makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino);
    }
    bool names(std::string_view path) const {
        return path.starts_with(name) &&
               (path.size() == name.size() || name.ends_with('/') || path[name.size()] == '/');
    }
};

}  // namespace orvane::platform
