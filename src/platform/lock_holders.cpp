/*
 * Counts shared flocks on a file from /proc/locks, without taking the lock. shared_lock_holders
 * stats the file and looks up its mount's device in mountinfo. It passes that device and the stat
 * device, with the inode, to shared_flocks_in. That function splits each line with next_field and
 * counts the advisory READ flocks matching either device.
 */
#include "platform/lock_holders.hpp"

#include "platform/error_text.hpp"
#include "platform/file_identity.hpp"
#include "platform/mount_device.hpp"
#include "platform/proc_files.hpp"

#include <algorithm>
#include <cerrno>

namespace orvane::platform {
namespace {

// The next field of a line split at spaces, or an empty one at its end.
std::string_view next_field(std::string_view& line) {
    const auto start = line.find_first_not_of(' ');
    // An empty or all-space rest is cleared and yields an empty field, which matches none of the
    // words the caller expects.
    if (start == std::string_view::npos) return line = {}, std::string_view{};
    line.remove_prefix(start);
    const auto end = std::min(line.find(' '), line.size());
    const auto field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

}  // namespace

std::size_t shared_flocks_in(std::string_view locks, std::initializer_list<dev_t> devs, ino_t ino) {
    std::size_t holders = 0;
    for (std::size_t at = 0; at < locks.size();) {
        const std::size_t end = std::min(locks.find('\n', at), locks.size());
        std::string_view line = locks.substr(at, end - at);
        at = end + 1;
        // "ID: [->] FLOCK ADVISORY READ PID MAJ:MIN:INODE START END"
        if (!next_field(line).ends_with(':')) continue;
        if (next_field(line) != "FLOCK" || next_field(line) != "ADVISORY" || next_field(line) != "READ") continue;
        next_field(line);  // the taker's PID: the lock outlives it in what inherited it
        dev_t dev = 0;
        ino_t file = 0;
        const std::string_view id = next_field(line);
        const char* id_end = id.data() + id.size();
        // The whole field must parse. A null return, or text left after the inode, skips the line.
        if (parse_device_inode(id.data(), id_end, ':', dev, file) != id_end || file != ino) continue;
        if (std::find(devs.begin(), devs.end(), dev) != devs.end()) ++holders;
    }
    return holders;
}

std::expected<std::size_t, std::string> shared_lock_holders(const std::filesystem::path& path) {
    const auto status = file_status_at(AT_FDCWD, path.c_str());
    if (!status) {
        // A missing file, or a path through something that is not a folder, has no holders rather
        // than an error.
        if (errno == ENOENT || errno == ENOTDIR) return 0;
        return std::unexpected(io_error_text(errno));
    }
    const dev_t own = status->id.dev;
    const auto shown = status->id.mount != 0 ? mount_device(status->id.mount) : std::expected<dev_t, std::string>(own);
    std::string text;
    if (!read_proc(AT_FDCWD, "/proc/locks", text, SIZE_MAX, true)) return std::unexpected(io_error_text(errno));
    // When the mount's device could not be found, value_or passes the stat device twice.
    return shared_flocks_in(text, {own, shown.value_or(own)}, status->id.ino);
}

}  // namespace orvane::platform
