#pragma once
// The build whose use the running check looks for, as each look at a process needs it.
#include "platform/tree_identities.hpp"

#include <expected>
#include <optional>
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
    // `name`: the folder `ids` were taken of, its links resolved. Asks the system how paths
    // are looked up here and which device maps shows for the build's mount.
    static BuildFiles of(TreeIdentities ids, std::string name);
    // `shown`: the device of the build's mount in mountinfo, or why it is not known.
    BuildFiles(TreeIdentities ids, std::string name, PathLookup lookup,
               const std::expected<dev_t, std::string>& shown);

    TreeIdentities ids;
    std::string name;
    PathLookup lookup;
    // The device stat gives the build's files (they all lie on the folder's mount), and the
    // one /proc/PID/maps shows for them: on btrfs the file system's, not the subvolume's.
    // None where mountinfo did not tell: then a line under any other device may be the build's.
    dev_t dev = 0;
    std::optional<dev_t> mapped_dev;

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
