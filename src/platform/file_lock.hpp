#pragma once
// A lock that other processes see: flock on a file. The kernel drops it when the last process
// holding it ends, so a killed holder never leaves it stuck.
#include "common/unique_fd.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane::platform {

class FileLock {
public:
    // Creates the file when missing (never through a link), opens it for reading and writing
    // (for reading alone where writing is refused) and takes the lock exclusively without
    // waiting: none when another open of the file holds it, the system's text when it cannot be
    // opened or locked or is no regular file.
    static std::expected<std::optional<FileLock>, std::string> try_acquire(const std::filesystem::path& path);

    // The same file, locked shared. While an exclusive holder has it, tries again for up to
    // `patience` (never blocking in the kernel, so the wait always ends): none when it still
    // holds it then.
    static std::expected<std::optional<FileLock>, std::string> try_acquire_shared(
        const std::filesystem::path& path, std::chrono::steady_clock::duration patience = {});

    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;

    // The descriptor that holds the lock, for a started program to inherit: its copy holds the
    // lock as long as it is open, after this one closed.
    int descriptor() const { return fd_.fd; }

private:
    explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;  // closing it (and every inherited copy) releases the lock
};

}  // namespace orvane::platform
