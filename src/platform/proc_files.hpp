#pragma once
// Reading a process's files under /proc: the few calls every look at a process makes.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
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

// A file as /proc/PID/maps and /proc/locks print it: the device ("MAJ:MIN" in hexadecimal),
// then `between`, then the inode in decimal. Where the inode's digits end, or null where the
// text is not that.
inline const char* parse_device_inode(const char* p, const char* stop, char between, dev_t& dev, ino_t& ino) {
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    auto r = std::from_chars(p, stop, major, 16);
    if (r.ec != std::errc() || r.ptr == stop || *r.ptr != ':') return nullptr;
    r = std::from_chars(r.ptr + 1, stop, minor, 16);
    if (r.ec != std::errc() || r.ptr == stop || *r.ptr != between) return nullptr;
    r = std::from_chars(r.ptr + 1, stop, inode);
    if (r.ec != std::errc()) return nullptr;
    dev = makedev(major, minor);
    ino = static_cast<ino_t>(inode);
    return r.ptr;
}

// A file of /proc into `text`, whose memory serves from one process to the next: up to `most`
// bytes, or all of it. The system makes a status or a command line up whole at each read and
// copies what fits, so a read that leaves room has reached the end; "maps" it copies a page
// or so at a time, so that is read until nothing comes.
bool read_proc(int at, const char* name, std::string& text, std::size_t most = SIZE_MAX, bool paged = false);

}  // namespace orvane::platform
