#pragma once
// The build whose use the running check looks for, as each look at a process needs it.
#include "platform/tree_identities.hpp"

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace orvane::platform {

// How a path a process names may be looked up without waiting on a file system that never
// answers: only through what the kernel has cached (every path of the build is, the walk has
// just been there), or, on a kernel without that, only below the build's own folder and on its
// mount. None where openat2 is refused altogether.
enum class PathLookup { Cached, BelowBuild, None };

PathLookup path_lookup_here(int folder);

// What the build is made of: the identities of its files and folders, and its resolved name
// for mappings whose identity the file system shows otherwise (overlayfs). How paths are looked
// up is decided once, for the whole check.
struct BuildFiles {
    // `name`: the folder the identities were taken of, its links resolved.
    BuildFiles(TreeIdentities ids, std::string name);

    TreeIdentities ids;
    std::string name;
    PathLookup lookup = path_lookup_here(ids.folder());
    // The device stat gives the build's files (they all lie on the folder's mount), and the
    // one /proc/PID/maps shows for them: on btrfs the file system's, not the subvolume's.
    // The same where they agree or the second is unknown.
    dev_t dev = 0;
    dev_t mapped_dev = 0;

    bool holds(const struct statx& sx) const {
        return ids.contains(makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino);
    }
    bool names(std::string_view path) const {
        return path.starts_with(name) &&
               (path.size() == name.size() || name.ends_with('/') || path[name.size()] == '/');
    }
    // Whether a line of the "maps" of the process seen through `view` (its folder under
    // /proc), with these device, inode and path columns, is a file of the build.
    bool mapped(int view, dev_t line_dev, ino_t line_ino, std::string_view path) const;
};

}  // namespace orvane::platform
