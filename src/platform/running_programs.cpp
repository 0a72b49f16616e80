#include "platform/running_programs.hpp"

#include "common/unique_fd.hpp"
#include "platform/error_text.hpp"
#include "platform/tree_identities.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

// Below this many processes a thread more costs about what it saves.
constexpr std::size_t PROCESSES_A_THREAD = 100;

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

// What the build is made of: the identities of its files and folders, and its resolved name
// for mappings whose identity the file system shows otherwise (overlayfs).
struct Build {
    TreeIdentities ids;
    std::string name;

    bool holds(const struct statx& sx) const {
        return ids.contains(makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino);
    }
    bool names(std::string_view path) const {
        return path.starts_with(name) &&
               (path.size() == name.size() || name.ends_with('/') || path[name.size()] == '/');
    }
};

// Only the device and inode are wanted: nothing is fetched again from a network file system.
bool stat_at(int at, const char* name, struct statx& sx, int flags = 0) {
    return ::statx(at, name, flags | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_INO, &sx) == 0;
}

// A file of /proc into `text`, whose memory serves from one process to the next: up to `most`
// bytes, or all of it. The system makes a status or a command line up whole at each read and
// copies what fits, so a read that leaves room has reached the end; "maps" it copies a page
// or so at a time, so that is read until nothing comes.
bool read_proc(int at, const char* name, std::string& text, std::size_t most = SIZE_MAX, bool paged = false) {
    const UniqueFd file{::openat(at, name, O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return false;
    std::size_t used = 0;
    text.resize(std::min<std::size_t>(most, 16384));
    for (;;) {
        const ssize_t n = ::read(file.fd, text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        used += static_cast<std::size_t>(n);
        const std::size_t room = text.size() - used;
        if (n == 0 || used == most || (room > 0 && !paged)) break;
        if (room < 8192) text.resize(std::min(most, text.size() * 2));
    }
    text.resize(used);
    return true;
}

// The real user of the process, from the "Uid:" line near the top of its status; none where
// unreadable.
std::optional<uid_t> real_user(int proc, std::string& text) {
    if (!read_proc(proc, "status", text, 1024)) return std::nullopt;
    const auto at = text.find("\nUid:");
    if (at == std::string::npos) return std::nullopt;
    const char* p = text.data() + at + 5;
    const char* end = text.data() + text.size();
    while (p < end && (*p == '\t' || *p == ' ')) ++p;
    uid_t uid = 0;
    if (std::from_chars(p, end, uid).ec != std::errc()) return std::nullopt;
    return uid;
}

// The folder through which the system shows a process: its own, or, once its main thread has
// ended (which leaves the process no program, folders, memory or descriptors of its own), that
// of a thread still running. A process that may not be looked at closely is still shown by
// its own folder: its command line is there for everyone.
struct View {
    UniqueFd thread;  // the thread's folder, when it is not the process's own
    int fd = -1;
};

View live_view(int proc) {
    struct statx sx{};
    if (stat_at(proc, "exe", sx) || errno != ENOENT) return {{}, proc};
    const UniqueFd tasks{::openat(proc, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (tasks.fd < 0) return {};
    View view;
    any_entry(tasks.fd, [&](const char* tid) {
        if (!stat_at(tasks.fd, (std::string(tid) + "/exe").c_str(), sx)) return false;
        view.thread = UniqueFd{::openat(tasks.fd, tid, O_PATH | O_DIRECTORY | O_CLOEXEC)};
        view.fd = view.thread.fd;
        return true;
    });
    return view;
}

// Each descriptor it holds: a shell holds the script it runs, a game the files it reads.
bool holds_from(int view, const Build& build) {
    const UniqueFd fds{::openat(view, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (fds.fd < 0) return false;
    struct statx sx{};
    return any_entry(fds.fd, [&](const char* fd) { return stat_at(fds.fd, fd, sx) && build.holds(sx); });
}

// Whether the path, from the folder open at `at`, leads to a file of the build. It is
// resolved with no magic link followed: "/dev/fd/3" or "/proc/self/cwd" would lead into this
// process, not the one that named them. An O_PATH descriptor opens nothing: no device, no
// FIFO, and, without O_DIRECTORY, no automount of the last component.
bool leads_into(int at, const char* path, const Build& build) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_MAGICLINKS;
    const UniqueFd file{static_cast<int>(::syscall(SYS_openat2, at, path, &how, sizeof how))};
    struct statx sx{};
    return file.fd >= 0 && stat_at(file.fd, "", sx, AT_EMPTY_PATH) && build.holds(sx);
}

// Each argument that names a file or folder, a relative one from the working folder when
// that may be looked at: an interpreter has read and closed its script, which only its
// command line still names. What an argument names is never opened. A bare program name in
// front is one looked up in PATH, not in the working folder.
bool names_from(int view, int cwd, const Build& build, std::string& text) {
    if (!read_proc(view, "cmdline", text)) return false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\0', at), text.size());
        const std::string_view arg(text.data() + at, end - at);  // ends at a NUL: the string's for the last
        const bool program = at == 0;
        at = end + 1;
        if (arg.empty() || (program && arg.find('/') == std::string_view::npos)) continue;
        const bool absolute = arg.front() == '/';
        if ((absolute || cwd >= 0) && leads_into(absolute ? AT_FDCWD : cwd, arg.data(), build)) return true;
    }
    return false;
}

// The path of a line of "maps" after its five fields, with a newline in it written as "\012";
// empty for memory of no file or a name in brackets.
std::string_view mapped_name(std::string_view line, std::size_t at, std::string& decoded) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string_view::npos || line[at] != '/') return {};
    const auto path = line.substr(at);
    if (path.find('\\') == std::string_view::npos) return path;
    decoded.clear();
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path.compare(i, 4, "\\012") == 0) {
            decoded += '\n';
            i += 3;
        } else {
            decoded += path[i];
        }
    }
    return decoded;
}

// Each file it has mapped, by the device ("MAJ:MIN" in hex) and inode columns, or by name:
// the program's own file, the script or program the loader mapped, a library of the build.
bool maps_from(int view, const Build& build, std::string& text) {
    if (!read_proc(view, "maps", text, SIZE_MAX, true)) return false;
    std::string decoded;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        // range, permissions, offset, then the device and the inode
        std::size_t field = 0;
        for (int i = 0; i < 3 && field != std::string_view::npos; ++i) {
            field = line.find(' ', field);
            if (field != std::string_view::npos) ++field;
        }
        if (field == std::string_view::npos) continue;
        const char* p = line.data() + field;
        const char* stop = line.data() + line.size();
        unsigned major = 0, minor = 0;
        unsigned long long ino = 0;
        auto r = std::from_chars(p, stop, major, 16);
        if (r.ec != std::errc() || r.ptr == stop || *r.ptr != ':') continue;
        r = std::from_chars(r.ptr + 1, stop, minor, 16);
        if (r.ec != std::errc() || r.ptr == stop || *r.ptr != ' ') continue;
        r = std::from_chars(r.ptr + 1, stop, ino);
        if (r.ec != std::errc()) continue;
        if (ino == 0) continue;
        if (build.ids.contains(makedev(major, minor), static_cast<ino_t>(ino))) return true;
        if (build.names(mapped_name(line, static_cast<std::size_t>(r.ptr - line.data()), decoded))) return true;
    }
    return false;
}

bool uses_build(int view, const Build& build, std::string& text) {
    struct statx sx{};
    if (stat_at(view, "exe", sx) && build.holds(sx)) return true;
    if (stat_at(view, "root", sx) && build.holds(sx)) return true;
    const UniqueFd cwd{::openat(view, "cwd", O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (cwd.fd >= 0 && stat_at(cwd.fd, "", sx, AT_EMPTY_PATH) && build.holds(sx)) return true;
    return holds_from(view, build) || names_from(view, cwd.fd, build, text) || maps_from(view, build, text);
}

}  // namespace

std::expected<void, std::string> ensure_no_program_runs_from(const fs::path& folder) {
    std::error_code ec;
    const auto resolved = fs::canonical(folder, ec);
    if (ec) return {};
    auto ids = TreeIdentities::of(resolved);
    if (!ids) return {};
    const Build build{std::move(*ids), resolved.string()};

    const UniqueFd proc{::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (proc.fd < 0) return {};
    // The launcher's own descriptors (the check runs inside it) are not a game's.
    const std::string own = std::to_string(::getpid());
    std::vector<std::string> pids;
    any_entry(proc.fd, [&](const char* pid) {
        if (pid[0] >= '0' && pid[0] <= '9' && pid != own) pids.emplace_back(pid);
        return false;
    });

    // Reading /proc is mostly system calls, a few dozen a process: with many processes, on
    // a few threads, each taking the next one until any finds the build in use.
    const uid_t me = ::getuid();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> busy{false};
    const auto work = [&] {
        std::string text;
        while (!busy.load(std::memory_order_relaxed)) {
            const std::size_t i = next.fetch_add(1);
            if (i >= pids.size()) break;
            const UniqueFd process{::openat(proc.fd, pids[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
            if (process.fd < 0) continue;
            // By its real user: the owners /proc shows are its effective user, or root for
            // the files of one that made itself non-dumpable.
            if (real_user(process.fd, text) != me) continue;
            const View view = live_view(process.fd);
            if (view.fd >= 0 && uses_build(view.fd, build, text)) busy = true;
        }
    };
    const std::size_t wanted =
        std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), pids.size() / PROCESSES_A_THREAD + 1);
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads do the same work
        }
    }
    work();
    for (auto& h : helpers) h.join();
    if (busy) return std::unexpected(io_error_text(EBUSY));
    return {};
}

}  // namespace orvane::platform
