#include "platform/file_identity.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace orvane::platform {

std::optional<FileStatus> file_status_at(int at, const char* name, int flags) {
    struct statx sx{};
    // What the system holds is enough for these fields: a mount point shows the root of what is
    // mounted there, whose server is then not asked (a stalled one would never answer).
    if (::statx(at, name, flags | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                STATX_TYPE | STATX_MODE | STATX_INO | STATX_MNT_ID, &sx) != 0)
        return std::nullopt;
    const std::uint64_t mount = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
    return FileStatus{{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino, mount}, sx.stx_mode};
}

std::optional<FileIdentity> file_identity_of(int fd) {
    const auto st = file_status_at(fd, "", AT_EMPTY_PATH);
    if (!st) return std::nullopt;
    return st->id;
}

}  // namespace orvane::platform
