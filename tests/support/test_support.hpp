#pragma once
// Shared test helpers: temporary folders, scoped environment variables, a real HTTP
// server on 127.0.0.1 and running the real launcher binary.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <string>
#include <thread>
#include <vector>

namespace orvane::test {

// Built with AddressSanitizer or ThreadSanitizer, which cannot run under an address-space cap.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool SANITIZED = true;
#else
inline constexpr bool SANITIZED = false;
#endif
#else
inline constexpr bool SANITIZED = false;
#endif

inline constexpr auto LONG_WAIT = std::chrono::seconds(120);  // a loaded machine may take its time, starting WebKit say

// Checks the condition every `interval` until it holds (true) or the limit has passed (false).
template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = LONG_WAIT,
                std::chrono::milliseconds interval = std::chrono::milliseconds(100)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(interval);
    }
}

// A fresh folder under the system's temporary folder, removed when dropped.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets (or unsets, with nullopt) an environment variable and restores it when dropped.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Lowers this process's soft limit of open descriptors and restores it when dropped.
class ScopedFileLimit {
public:
    explicit ScopedFileLimit(unsigned long soft);
    ~ScopedFileLimit();
    ScopedFileLimit(const ScopedFileLimit&) = delete;
    ScopedFileLimit& operator=(const ScopedFileLimit&) = delete;

private:
    unsigned long old_;
};

// Sets the file system's append-only flag on a file or folder, so that it can be neither
// deleted nor renamed and a folder's entries not deleted, even by root; cleared when
// dropped. `set()` is false where the file system has no such flag.
class ScopedAppendOnly {
public:
    explicit ScopedAppendOnly(std::filesystem::path path);
    ~ScopedAppendOnly();
    ScopedAppendOnly(const ScopedAppendOnly&) = delete;
    ScopedAppendOnly& operator=(const ScopedAppendOnly&) = delete;
    bool set() const { return set_; }

private:
    std::filesystem::path path_;
    bool set_ = false;
};

// Notes whether anyone has read the file since the watch began (inotify's access events).
class ReadWatch {
public:
    explicit ReadWatch(const std::filesystem::path& file);
    ~ReadWatch();
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;
    bool was_read() const;

private:
    int fd_ = -1;
    mutable bool read_ = false;
};

// A cpp-httplib server on 127.0.0.1 with a free port, run on its own thread.
class LocalServer {
public:
    LocalServer();
    ~LocalServer();
    httplib::Server& server() { return server_; }
    // Starts listening; call after the handlers are registered.
    void start();
    int port() const { return port_; }
    std::string url(const std::string& path) const;

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// A FIFO made at `path` that no one writes to: a reader that opens it waiting would hang.
// After `limit` the guard releases such a reader (it opens the FIFO for writing and closes it
// again, which ends the reader's wait with an end of file) and notes that it had to.
class WaitingFifo {
public:
    explicit WaitingFifo(std::filesystem::path path, std::chrono::milliseconds limit = std::chrono::seconds(10));
    ~WaitingFifo();
    WaitingFifo(const WaitingFifo&) = delete;
    WaitingFifo& operator=(const WaitingFifo&) = delete;
    // Whether a reader was found waiting on the FIFO and had to be released.
    bool released_a_reader() const { return released_; }

private:
    std::filesystem::path path_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> released_{false};
    std::thread watcher_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

struct RunResult {
    int exit_code = -1;  // the exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs a program with extra environment variables (nullopt removes one) and waits for it.
RunResult run_program(const std::vector<std::string>& argv,
                      const std::map<std::string, std::optional<std::string>>& env = {},
                      const std::filesystem::path& cwd = {});

// A program to start in a forked child: standard output and error into the two files, the
// environment changed as for run_program, the working folder when given, then the program in
// the child's place (found in PATH when its name has no '/'). Everything is prepared here,
// before the fork: in the child of a process with threads, another thread may have held the
// allocator's lock at the fork, so exec() makes only system calls. Exits with 126 or 127 when
// that fails.
class ChildExec {
public:
    ChildExec(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env,
              const std::filesystem::path& out_path, const std::filesystem::path& err_path,
              const std::filesystem::path& cwd = {});
    [[noreturn]] void exec() const;

private:
    std::vector<std::string> args_, vars_;
    std::vector<char*> argv_, envp_;
    std::string out_, err_, cwd_;
};

// A program started in the background with null standard streams, killed by SIGKILL and
// reaped by stop() or when dropped.
class BackgroundChild {
public:
    explicit BackgroundChild(const std::vector<std::string>& argv);
    ~BackgroundChild() { stop(); }
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;
    pid_t pid() const { return pid_; }
    void stop();

private:
    pid_t pid_ = -1;
};

// A waitpid status as an exit code: the exit status, or 128 + the signal.
int exit_code_of(int status);

// The real launcher binary of this build.
std::string launcher_binary();

// The content-security-policy hash source of a script's text: 'sha256-<base64 digest>'.
std::string csp_hash_source(const std::string& text);

}  // namespace orvane::test
