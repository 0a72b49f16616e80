#include "platform/steam_host.hpp"

#include "common/unique_fd.hpp"
#include "platform/env.hpp"
#include "platform/error_text.hpp"
#include "platform/file_io.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace orvane::platform {

std::optional<std::filesystem::path> registered_steam_dir() {
    auto home = env_var_os("HOME");
    if (!home || home->empty()) return std::nullopt;
    return std::filesystem::path(*home) / ".steam" / "steam";
}

std::optional<std::filesystem::path> default_steam_dir() {
    auto home = env_var_os("HOME");
    if (!home || home->empty()) return std::nullopt;
    return std::filesystem::path(*home) / ".local" / "share" / "Steam";
}

std::string_view steam_program_name() { return "steam.sh"; }

bool comm_names_steam(std::string_view comm) {
    if (comm.ends_with('\n')) comm.remove_suffix(1);
    return comm == "steam";
}

namespace {

// Only async-signal-safe calls between fork and exec: the launcher has other threads.
[[noreturn]] void exec_grandchild(const char* program, char* const argv[], int report_fd) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals would stay ignored across exec.
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        if (null_fd > 2) ::close(null_fd);
    }
    // Nothing else of the launcher's goes along; the report pipe closes itself at the exec.
    if (report_fd > 3) ::close_range(3, static_cast<unsigned>(report_fd) - 1, 0);
    ::close_range(static_cast<unsigned>(report_fd < 3 ? 3 : report_fd + 1), ~0U, 0);
    ::execve(program, argv, environ);
    int err = errno;
    while (::write(report_fd, &err, sizeof err) < 0 && errno == EINTR) {}
    ::_exit(127);
}

// A process that has ended but was not reaped yet still has its name; it no longer runs.
bool is_zombie(const std::filesystem::path& proc_dir) {
    auto stat = read_whole_file(proc_dir / "stat");
    if (!stat) return true;
    const std::size_t close = stat->rfind(')');
    return close == std::string::npos || close + 2 >= stat->size() || (*stat)[close + 2] == 'Z';
}

}  // namespace

bool steam_process_running() {
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that ends while the list is read simply has no comm any more.
        auto comm = read_whole_file(it->path() / "comm");
        if (comm && comm_names_steam(*comm) && !is_zombie(it->path())) return true;
    }
    return false;
}

std::expected<void, std::string> start_steam_program(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args) {
    // Everything the children need is built before fork.
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program.string());
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(io_error_text(errno));
    UniqueFd read_end{fds[0]};
    UniqueFd write_end{fds[1]};

    const pid_t child = ::fork();
    if (child < 0) return std::unexpected(io_error_text(errno));
    if (child == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            int err = errno;
            while (::write(write_end.fd, &err, sizeof err) < 0 && errno == EINTR) {}
            ::_exit(127);
        }
        if (grandchild == 0) exec_grandchild(owned[0].c_str(), argv.data(), write_end.fd);
        ::_exit(0);
    }
    write_end.reset();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}

    int err = 0;
    ssize_t n;
    while ((n = ::read(read_end.fd, &err, sizeof err)) < 0 && errno == EINTR) {}
    if (n == static_cast<ssize_t>(sizeof err)) return std::unexpected(io_error_text(err));
    return {};
}

}  // namespace orvane::platform
