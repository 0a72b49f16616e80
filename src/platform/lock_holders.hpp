#pragma once
// Who holds a flock on a file, read from the system's table of locks instead of trying the
// lock: even a moment's hold would make a swap in another launcher find the file in use.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace orvane::platform {

// How many open files hold a shared flock on the file at `path` (a link there is not
// followed); 0 when nothing is there.
std::expected<std::size_t, std::string> shared_lock_holders(const std::filesystem::path& path);

// The same from the text of /proc/locks, for the file with inode `ino` on one of `devs`: the
// table names a file by its file system's device, which on btrfs is not the one stat gives.
// A waiter ("->") holds nothing.
std::size_t shared_flocks_in(std::string_view locks, std::initializer_list<dev_t> devs, ino_t ino);

}  // namespace orvane::platform
