#pragma once
// What a file is, whatever name it is reached by: its device and inode, and the mount it was
// reached through.
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <sys/types.h>

namespace orvane::platform {

// A bind mount of the same file system has the same device number, so only the mount ID
// tells it apart (0 where the kernel gives none).
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t mount = 0;
    bool operator==(const FileIdentity&) const = default;
    bool same_mount(const FileIdentity& other) const { return dev == other.dev && mount == other.mount; }
};

struct FileStatus {
    FileIdentity id;
    mode_t mode = 0;
};

// The status of `name` in the folder open at `at` (links not followed unless `flags` says
// otherwise), never mounting what an automount point would nor asking a file system for more
// than it holds; none with errno set.
std::optional<FileStatus> file_status_at(int at, const char* name, int flags = AT_SYMLINK_NOFOLLOW);
// The identity of what the descriptor holds; none with errno set.
std::optional<FileIdentity> file_identity_of(int fd);

}  // namespace orvane::platform
