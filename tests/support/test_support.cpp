/*
 * Test helpers of three kinds: guards that change process or file state (a temporary folder, an
 * environment variable, the descriptor limit, an append-only flag) and undo it in their
 * destructors; watchers (an inotify read watch, a FIFO guard on its own thread, a local HTTP
 * server on its own thread); and child processes. Both run_program and BackgroundChild build a
 * ChildExec before fork() and call its exec() only in the child. run_program then waits and reads
 * the output back from files, while BackgroundChild keeps the pid until stop() kills and reaps it.
 */
#include "test_support.hpp"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <openssl/evp.h>
#include <fstream>
#include <random>
#include <sstream>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::test {

TempDir::TempDir() {
    // mkdtemp replaces the six X's in place, so the template must be a writable string.
    std::string templ = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Read-only folders left by tests must not stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinked folders are skipped so that no folder outside the temporary one gets its
        // rights changed.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // The value is copied before setenv, because the pointer from getenv may not outlive a change;
    // a variable that was unset leaves old_ empty, so the destructor unsets it again.
    if (const char* v = std::getenv(name_.c_str())) old_ = v;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

ScopedFileLimit::ScopedFileLimit(unsigned long soft) {
    rlimit lim{};
    // Only the soft limit changes and the hard one is kept, so a soft value above the hard limit
    // makes setrlimit fail and throw.
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) throw std::runtime_error("getrlimit failed");
    old_ = lim.rlim_cur;
    lim.rlim_cur = soft;
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) throw std::runtime_error("setrlimit failed");
}

ScopedFileLimit::~ScopedFileLimit() {
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = old_;
    ::setrlimit(RLIMIT_NOFILE, &lim);
}

namespace {

bool change_append_only(const std::filesystem::path& path, bool on) {
    // With O_NOFOLLOW a symlink fails to open, so the flag is never changed on a link's target;
    // O_RDONLY also opens folders.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Read, change and write back, so the inode's other flags are kept.
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace

ScopedAppendOnly::ScopedAppendOnly(std::filesystem::path path) : path_(std::move(path)) {
    set_ = change_append_only(path_, true);
}

ScopedAppendOnly::~ScopedAppendOnly() {
    // Only a flag this guard set is cleared.
    if (set_) change_append_only(path_, false);
}

ReadWatch::ReadWatch(const std::filesystem::path& file) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Non-blocking, so that was_read() can empty the queue without waiting.
    if (fd_ >= 0 && ::inotify_add_watch(fd_, file.c_str(), IN_ACCESS) >= 0) return;
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot watch " + file.string());
}

ReadWatch::~ReadWatch() { ::close(fd_); }

// Reads until the queue is empty (read fails with EAGAIN); read_ stays true once set, so later
// calls still answer true after the events are used up.
bool ReadWatch::was_read() const {
    // Aligned so that the buffer can be read as inotify_event records.
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) return read_;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if (e->mask & IN_ACCESS) read_ = true;
            // Each record is the header plus len bytes of name, so this steps to the next one.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

LocalServer::LocalServer() = default;

void LocalServer::start() {
    // Binds to a port the system chooses and returns it, or a negative value on failure.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a test server");
    // The loop waits until the server runs, so that url() may be used at once.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalServer::~LocalServer() {
    // Ends listen_after_bind so the join returns; if start() was never called, the thread is not
    // joinable.
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string LocalServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

WaitingFifo::WaitingFifo(std::filesystem::path path, std::chrono::milliseconds limit) : path_(std::move(path)) {
    if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path());
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    watcher_ = std::thread([this, limit] {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Nothing is tried before the limit; after it, a reader is released on each 20 ms
            // round until the destructor sets stop_, so later readers are released too.
            if (std::chrono::steady_clock::now() < end) continue;
            // Succeeds only while a reader has the FIFO open.
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                released_ = true;
                ::close(fd);
            }
        }
    });
}

WaitingFifo::~WaitingFifo() {
    stop_ = true;
    watcher_.join();
}

// A file that cannot be opened gives an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

namespace {

// Reads to end of file; a read error, or fd -1, ends the loop early.
std::string drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

}  // namespace

ChildExec::ChildExec(const std::vector<std::string>& argv,
                     const std::map<std::string, std::optional<std::string>>& env,
                     const std::filesystem::path& out_path, const std::filesystem::path& err_path,
                     const std::filesystem::path& cwd)
    : args_(argv), out_(out_path.string()), err_(err_path.string()), cwd_(cwd.string()) {
    // The inherited variables are kept except those named in env. For example, {"HOME": nullopt,
    // "LANG": "C"} drops both HOME and LANG and then adds only LANG=C.
    for (char** e = environ; *e; ++e) {
        const std::string_view var(*e);
        const auto name = var.substr(0, var.find('='));
        if (!env.contains(std::string(name))) vars_.emplace_back(var);
    }
    for (const auto& [k, v] : env)
        if (v) vars_.push_back(k + "=" + *v);
    // argv_ and envp_ point into args_ and vars_, so those vectors must not change after this.
    for (auto& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (auto& v : vars_) envp_.push_back(v.data());
    envp_.push_back(nullptr);
}

void ChildExec::exec() const {
    const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // 126 when the folder cannot be entered and 127 when the exec fails, as shells report them.
    if (!cwd_.empty() && ::chdir(cwd_.c_str()) != 0) ::_exit(126);
    ::execvpe(argv_[0], argv_.data(), envp_.data());
    ::_exit(127);
}

// For example, a child killed by SIGKILL (9) gives 137.
int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

RunResult run_program(const std::vector<std::string>& argv,
                      const std::map<std::string, std::optional<std::string>>& env,
                      const std::filesystem::path& cwd) {
    // Output goes to temporary files so that a chatty child never blocks on a full pipe.
    TempDir tmp;
    const auto out_path = tmp / "out";
    const auto err_path = tmp / "err";
    const ChildExec child(argv, env, out_path, err_path, cwd);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) child.exec();
    int status = 0;
    // Retries when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    RunResult r;
    r.exit_code = exit_code_of(status);
    int fo = ::open(out_path.c_str(), O_RDONLY);
    int fe = ::open(err_path.c_str(), O_RDONLY);
    r.out = drain(fo);
    r.err = drain(fe);
    ::close(fo);
    ::close(fe);
    return r;
}

std::string launcher_binary() { return ORVANE_LAUNCHER_BIN; }

std::string csp_hash_source(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // A 32-byte SHA-256 digest is 44 base64 characters plus a NUL, which fits in 64; the returned
    // n does not count the NUL.
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
    unsigned char b64[64];
    const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

BackgroundChild::BackgroundChild(const std::vector<std::string>& argv) {
    // An empty map keeps this process's environment as it is.
    const ChildExec child(argv, {}, "/dev/null", "/dev/null");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) child.exec();
}

void BackgroundChild::stop() {
    // A second stop() does nothing, so the destructor's call after an explicit stop() is harmless.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
}

}  // namespace orvane::test
