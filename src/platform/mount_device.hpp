#pragma once
// The device of a mount's file system as the system's own tables show it: /proc/PID/maps
// names a mapped file by this device, and on btrfs it is not the one stat gives the file
// (stat gives its subvolume's).
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace orvane::platform {

// The device of the mount with the ID `mount` (as statx gives it, STATX_MNT_ID) in this
// process's /proc/self/mountinfo.
std::expected<dev_t, std::string> mount_device(std::uint64_t mount);

// The same from the text of a mountinfo file: the third field ("MAJ:MIN", in decimal) of the
// line whose first field is `mount`.
std::expected<dev_t, std::string> mount_device_in(std::string_view mountinfo, std::uint64_t mount);

}  // namespace orvane::platform
