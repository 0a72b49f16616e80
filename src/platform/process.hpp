#pragma once
// Starting other programs. The handle only waits; the launcher never kills a process.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::platform {

struct SpawnOptions {
    std::filesystem::path working_dir;  // empty: the launcher's own
    int stdout_fd = -1;                 // -1: inherited
    int stderr_fd = -1;                 // -1: inherited
    int extra_fd = -1;                  // the program's fd 3 (a lock it holds for its life); -1: none
};

class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    // Waits without limit; the exit code as a signed 32-bit number (an end by a signal is
    // 128 plus its number), or none when the wait failed.
    std::optional<std::int32_t> wait();

    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

// Starts `program` (searched on PATH when it has no slash) with `args`, without waiting.
// The error is the system's text of the start failure.
std::expected<ChildProcess, std::string> spawn_process(const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       const SpawnOptions& options = {});

// Starts a program and forgets it: it runs on by itself and is reaped by the system.
std::expected<void, std::string> spawn_detached(const std::string& program, const std::vector<std::string>& args);

// Files from archives carry no modes; a program must be executable by its owner to start.
void make_owner_executable(const std::filesystem::path& path);

// The running program's full path; none when the system cannot tell.
std::optional<std::filesystem::path> current_exe_path();

// The program's path from the text of its /proc link, without the " (deleted)" the system adds
// once the file was replaced or removed, when a file exists at the path that leaves.
std::filesystem::path exe_path_from_link(const std::filesystem::path& link);

}  // namespace orvane::platform
