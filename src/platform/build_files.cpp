#include "platform/build_files.hpp"

#include "common/unique_fd.hpp"
#include "platform/mount_device.hpp"
#include "platform/proc_files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace orvane::platform {
namespace {

// The file at `path` as the process seen through `view` reaches it from its own root (another
// mount namespace, a sandbox), opened for its identity only, through what the system has at
// hand: no file system is waited on, no magic link of /proc followed. -1 where it cannot be.
UniqueFd reach_in_root(int view, const std::string& path) {
    const UniqueFd root{::openat(view, "root", O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (root.fd < 0) return UniqueFd{};
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS | RESOLVE_CACHED;
    return UniqueFd{static_cast<int>(::syscall(SYS_openat2, root.fd, path.c_str(), &how, sizeof how))};
}

}  // namespace

PathLookup path_lookup_here(int folder) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_CACHED;
    const UniqueFd probe{static_cast<int>(::syscall(SYS_openat2, folder < 0 ? AT_FDCWD : folder, ".", &how, sizeof how))};
    if (probe.fd >= 0 || errno == EAGAIN) return PathLookup::Cached;
    return errno == ENOSYS || errno == EPERM ? PathLookup::None : PathLookup::BelowBuild;
}

BuildFiles BuildFiles::of(TreeIdentities ids, std::string name) {
    const PathLookup lookup = path_lookup_here(ids.folder());
    const std::uint64_t mount = ids.top().mount;
    const auto shown =
        mount != 0 ? mount_device(mount) : std::unexpected(std::string("the system gives no mount ID"));
    return BuildFiles(std::move(ids), std::move(name), lookup, shown);
}

BuildFiles::BuildFiles(TreeIdentities tree, std::string folder, PathLookup how,
                       const std::expected<dev_t, std::string>& shown)
    : ids(std::move(tree)), name(std::move(folder)), lookup(how) {
    dev = ids.top().dev;
    // Unknown, the device is left out rather than guessed: a guess of stat's own would pass
    // over every mapping on btrfs.
    if (shown) mapped_dev = *shown;
}

bool BuildFiles::mapped(int view, dev_t line_dev, ino_t line_ino, std::string_view path) const {
    if (ids.contains(line_dev, line_ino) || names(path)) return true;
    if (mapped_dev == dev || (mapped_dev && line_dev != *mapped_dev) || !ids.contains(dev, line_ino))
        return false;
    // Every btrfs subvolume numbers its inodes alike, and maps shows them all under the file
    // system's device (or a device mountinfo did not tell): the inode may be another
    // subvolume's or file system's file. Only the file the line names, reached as the
    // process reaches it, tells which.
    if (path.empty() || path.find('\0') != std::string_view::npos) return false;
    const UniqueFd file = reach_in_root(view, std::string(path));
    struct statx sx{};
    return file.fd >= 0 && stat_at(file.fd, "", sx, AT_EMPTY_PATH) && sx.stx_ino == line_ino && holds(sx);
}

}  // namespace orvane::platform
