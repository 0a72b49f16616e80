#include "platform/process.hpp"

#include "platform/error_text.hpp"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvane::platform {
namespace {

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttr {
    posix_spawnattr_t attr;
    SpawnAttr() { posix_spawnattr_init(&attr); }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

}  // namespace

ChildProcess::~ChildProcess() = default;  // dropping the handle never waits or stops the child

std::optional<std::int32_t> ChildProcess::wait() {
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    pid_ = -1;
    if (r < 0) return std::nullopt;
    if (WIFEXITED(status)) return static_cast<std::int32_t>(WEXITSTATUS(status));
    // A crash has a code, as a shell reports it: 139 for SIGSEGV.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return std::nullopt;
}

std::expected<ChildProcess, std::string> spawn_process(const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       const SpawnOptions& options) {
    FileActions fa;
    if (options.stdout_fd >= 0) posix_spawn_file_actions_adddup2(&fa.actions, options.stdout_fd, 1);
    if (options.stderr_fd >= 0) posix_spawn_file_actions_adddup2(&fa.actions, options.stderr_fd, 2);
    if (!options.working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&fa.actions, options.working_dir.c_str());
    // dup2 onto itself (a descriptor that is 3 already) clears close-on-exec all the same.
    if (options.extra_fd >= 0) posix_spawn_file_actions_adddup2(&fa.actions, options.extra_fd, 3);
    // Libraries leave descriptors open without close-on-exec (the HTTP client's sockets,
    // WebKit's files): the program gets none of them, only its standard streams and fd 3 when
    // it is handed one.
    posix_spawn_file_actions_addclosefrom_np(&fa.actions, options.extra_fd >= 0 ? 4 : 3);
    // The child starts with default signal handling and mask, whatever the launcher changed.
    SpawnAttr sa;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&sa.attr, &none);
    posix_spawnattr_setsigdefault(&sa.attr, &all);
    posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &fa.actions, &sa.attr, argv.data(), environ);
    if (rc != 0) return std::unexpected(io_error_text(rc));
    return ChildProcess(pid);
}

std::expected<void, std::string> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    auto child = spawn_process(program, args);
    if (!child) return std::unexpected(child.error());
    // Nobody waits for it; a small thread reaps it so that it leaves no zombie behind.
    std::thread([c = std::move(*child)]() mutable { c.wait(); }).detach();
    return {};
}

void make_owner_executable(const std::filesystem::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IXUSR)) ::chmod(path.c_str(), st.st_mode | S_IXUSR);
}

std::filesystem::path exe_path_from_link(const std::filesystem::path& link) {
    // A program whose file was replaced while it runs (a package upgrade) reads "<path> (deleted)";
    // the file now at <path> is the program as its users and Steam know it.
    constexpr std::string_view deleted = " (deleted)";
    const std::string& text = link.native();
    if (!text.ends_with(deleted) || text.size() == deleted.size()) return link;
    std::filesystem::path left(text.substr(0, text.size() - deleted.size()));
    std::error_code ec;
    return std::filesystem::exists(left, ec) ? left : link;
}

std::optional<std::filesystem::path> current_exe_path() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return exe_path_from_link(exe);
}

}  // namespace orvane::platform
