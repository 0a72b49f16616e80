/*
 * Finds a mount's device by scanning mountinfo text for the line whose first field is the mount ID
 * and parsing its third field. mount_device reads this process's own mountinfo and hands it to
 * mount_device_in.
 */
#include "platform/mount_device.hpp"

#include "platform/error_text.hpp"
#include "platform/proc_files.hpp"

#include <cerrno>
#include <charconv>
#include <sys/sysmacros.h>

namespace orvane::platform {

std::expected<dev_t, std::string> mount_device_in(std::string_view mountinfo, std::uint64_t mount) {
    for (std::size_t at = 0; at < mountinfo.size();) {
        const std::size_t end = std::min(mountinfo.find('\n', at), mountinfo.size());
        const std::string_view line = mountinfo.substr(at, end - at);
        at = end + 1;
        const char* p = line.data();
        const char* stop = p + line.size();
        std::uint64_t id = 0;
        auto r = std::from_chars(p, stop, id);
        // Lines whose ID differs or fails to parse are skipped, and the ID must be followed by a
        // space.
        if (r.ec != std::errc() || id != mount || r.ptr == stop || *r.ptr != ' ') continue;
        // the parent's ID, then the device
        const auto device = line.find(' ', static_cast<std::size_t>(r.ptr - p) + 1);
        // A matching line that cannot be parsed ends the search with the error below, instead of
        // trying later lines.
        if (device == std::string_view::npos) break;
        unsigned major = 0, minor = 0;
        r = std::from_chars(p + device + 1, stop, major);
        if (r.ec != std::errc() || r.ptr == stop || *r.ptr != ':') break;
        r = std::from_chars(r.ptr + 1, stop, minor);
        // The minor number must end the field or the line, so "8:1x" is refused.
        if (r.ec != std::errc() || (r.ptr != stop && *r.ptr != ' ')) break;
        return makedev(major, minor);
    }
    return std::unexpected("mount " + std::to_string(mount) + " has no readable line in mountinfo");
}

std::expected<dev_t, std::string> mount_device(std::uint64_t mount) {
    std::string text;
    if (!read_proc(AT_FDCWD, "/proc/self/mountinfo", text, SIZE_MAX, true))
        return std::unexpected("/proc/self/mountinfo: " + io_error_text(errno));
    return mount_device_in(text, mount);
}

}  // namespace orvane::platform
