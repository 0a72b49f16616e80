#include "platform/running_programs.hpp"

#include "common/unique_fd.hpp"
#include "platform/build_files.hpp"
#include "platform/error_text.hpp"
#include "platform/proc_files.hpp"
#include "platform/process_arguments.hpp"
#include "platform/process_mappings.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

// A thread costs tens of microseconds to start, about what a look at a few processes of the
// player costs; a desktop program costs one or two milliseconds (hundreds of descriptors, a
// thousand mappings). So every core helps as soon as there are more than a few processes.
constexpr std::size_t PROCESSES_A_THREAD = 16;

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
// its own folder: its command line is there for everyone. The program's identity comes along
// where it was found, so that it is not asked for twice.
struct View {
    UniqueFd thread;  // the thread's folder, when it is not the process's own
    int fd = -1;
    std::optional<struct statx> exe;
};

View live_view(int proc) {
    struct statx sx{};
    if (stat_at(proc, "exe", sx)) return {{}, proc, sx};
    if (errno != ENOENT) return {{}, proc, std::nullopt};
    const UniqueFd tasks{::openat(proc, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (tasks.fd < 0) return {};
    View view;
    any_entry(tasks.fd, [&](const char* tid) {
        if (!stat_at(tasks.fd, (std::string(tid) + "/exe").c_str(), sx)) return false;
        view.thread = UniqueFd{::openat(tasks.fd, tid, O_PATH | O_DIRECTORY | O_CLOEXEC)};
        view.fd = view.thread.fd;
        view.exe = sx;
        return true;
    });
    return view;
}

// Each descriptor it holds: a shell holds the script it runs, a game the files it reads.
bool holds_from(int view, const BuildFiles& build) {
    const UniqueFd fds{::openat(view, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (fds.fd < 0) return false;
    struct statx sx{};
    return any_entry(fds.fd, [&](const char* fd) { return stat_at(fds.fd, fd, sx) && build.holds(sx); });
}

// Cheap looks first: three identities, then the descriptors, the command line and the mappings,
// whose cost grows with the process.
bool uses_build(const View& view, const BuildFiles& build, std::string& text) {
    if (view.exe && build.holds(*view.exe)) return true;
    struct statx sx{};
    if (stat_at(view.fd, "root", sx) && build.holds(sx)) return true;
    const UniqueFd cwd{::openat(view.fd, "cwd", O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (cwd.fd >= 0 && stat_at(cwd.fd, "", sx, AT_EMPTY_PATH) && build.holds(sx)) return true;
    return holds_from(view.fd, build) || names_from(view.fd, cwd.fd, build, text) ||
           maps_from(view.fd, build, text);
}

}  // namespace

std::expected<void, std::string> ensure_no_program_runs_from(const fs::path& folder) {
    std::error_code ec;
    const auto resolved = fs::canonical(folder, ec);
    if (ec) return {};
    auto ids = TreeIdentities::of(resolved);
    if (!ids) return {};
    const BuildFiles build = BuildFiles::of(std::move(*ids), resolved.string());

    const UniqueFd proc{::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (proc.fd < 0) return {};
    // The launcher's own descriptors (the check runs inside it) are not a game's.
    const std::string own = std::to_string(::getpid());
    std::vector<std::string> pids;
    any_entry(proc.fd, [&](const char* pid) {
        if (pid[0] >= '0' && pid[0] <= '9' && pid != own) pids.emplace_back(pid);
        return false;
    });

    // Reading /proc is mostly work of the system, from a few dozen calls for a small process to
    // a thousand for a desktop program: on every core, each thread taking the next process as
    // it becomes free, so that the work spreads by what it costs, until any finds the build in
    // use.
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
            if (view.fd >= 0 && uses_build(view, build, text)) busy = true;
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
