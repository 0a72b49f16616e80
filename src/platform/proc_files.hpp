#pragma once
// Reading a process's files under /proc: the few calls every look at a process makes.
#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvane::platform {

// Calls `each` with the name of every entry of the folder open at `dir` but "." and "..",
// until it returns true (then true).
template <typename F>
bool any_entry(int dir, F each) {
    alignas(8) char buffer[16384];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0) return false;
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += e->d_reclen;
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            if (each(name)) return true;
        }
    }
}

// Only the device and inode are wanted: nothing is fetched again from a network file system.
inline bool stat_at(int at, const char* name, struct statx& sx, int flags = 0) {
    return ::statx(at, name, flags | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_INO, &sx) == 0;
}

// A file of /proc into `text`, whose memory serves from one process to the next: up to `most`
// bytes, or all of it. The system makes a status or a command line up whole at each read and
// copies what fits, so a read that leaves room has reached the end; "maps" it copies a page
// or so at a time, so that is read until nothing comes.
bool read_proc(int at, const char* name, std::string& text, std::size_t most = SIZE_MAX, bool paged = false);

}  // namespace orvane::platform
