/*
 * Starts a program by a double fork: the direct child forks the grandchild and exits at once, so
 * the caller reaps it right away and the grandchild runs on with no parent waiting. A
 * close-on-exec pipe carries an errno from the child or grandchild back to the caller; end of file
 * with no errno means the exec succeeded.
 */
#include "platform/detached_process.hpp"

#include "platform/error_text.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane::platform {
namespace {

// Closes its descriptor when it leaves scope, so each early return in the parent shuts both pipe
// ends.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Only async-signal-safe calls between fork and exec: the launcher has other threads.
[[noreturn]] void exec_grandchild(const char* program, char* const argv[], int report_fd) {
    // Signal masks and ignored signals survive exec, so the program starts with nothing blocked
    // and SIGPIPE at its default.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        // A null_fd of 0, 1 or 2 is already one of the standard descriptors and must stay open.
        if (null_fd > 2) ::close(null_fd);
    }
    ::execve(program, argv, environ);
    // Reached only when execve failed; the raw errno goes to the parent.
    int err = errno;
    while (::write(report_fd, &err, sizeof err) < 0 && errno == EINTR) {}
    ::_exit(127);
}

}  // namespace

std::expected<void, std::string> spawn_detached(const std::filesystem::path& program,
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
    Fd read_end{fds[0]};
    Fd write_end{fds[1]};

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
    // Without this the read below would never see end of file, since the parent would hold a write
    // end itself.
    write_end.reset();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}

    int err = 0;
    ssize_t n;
    while ((n = ::read(read_end.fd, &err, sizeof err)) < 0 && errno == EINTR) {}
    // Zero bytes means the pipe closed at exec: success.
    if (n == static_cast<ssize_t>(sizeof err)) return std::unexpected(io_error_text(err));
    return {};
}

}  // namespace orvane::platform
