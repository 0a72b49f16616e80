#include "platform/fs_ops.hpp"

#include "common/unique_fd.hpp"
#include "platform/error_text.hpp"
#include "platform/kill_point.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvane::platform {
namespace {

std::unexpected<std::string> fail(int err) { return std::unexpected(io_error_text(err)); }

struct DirCloser {
    void operator()(DIR* d) const noexcept { if (d) ::closedir(d); }
};

// Empties the folder open at fd; entries are never followed through links.
int remove_contents(int fd) {
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    int first_error = 0;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (!e) {
            if (errno && !first_error) first_error = errno;
            break;
        }
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        const int dfd = ::dirfd(dir.get());
        struct stat st{};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (!first_error) first_error = errno;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // A read-only folder must not keep its entries: the home system ignores that bit here.
            if ((st.st_mode & S_IRWXU) != S_IRWXU) ::fchmodat(dfd, e->d_name, (st.st_mode & 07777) | S_IRWXU, 0);
            const int sub = ::openat(dfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                if (!first_error) first_error = errno;
                continue;
            }
            if (int err = remove_contents(sub); err && !first_error) first_error = err;
            if (::unlinkat(dfd, e->d_name, AT_REMOVEDIR) != 0 && !first_error) first_error = errno;
        } else if (::unlinkat(dfd, e->d_name, 0) != 0 && !first_error) {
            first_error = errno;
        }
        kill_point("remove.entry");
    }
    return first_error;
}

}  // namespace

IoResult create_dir_all(const std::filesystem::path& dir) {
    if (dir.empty()) return {};
    if (::mkdir(dir.c_str(), 0777) == 0) return {};
    int err = errno;
    if (err == EEXIST) {
        struct stat st{};
        if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
        return fail(EEXIST);
    }
    if (err != ENOENT) return fail(err);
    const auto parent = dir.parent_path();
    if (parent.empty() || parent == dir) return fail(err);
    if (auto r = create_dir_all(parent); !r) return r;
    if (::mkdir(dir.c_str(), 0777) == 0) return {};
    err = errno;
    struct stat st{};
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return fail(err);
}

IoResult remove_dir_all(const std::filesystem::path& dir) {
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0) return fail(errno);
    if (S_ISLNK(st.st_mode)) {
        if (::unlink(dir.c_str()) != 0) return fail(errno);
        return {};
    }
    if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
    if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(dir.c_str(), (st.st_mode & 07777) | S_IRWXU);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    if (int err = remove_contents(fd)) return fail(err);
    if (::rmdir(dir.c_str()) != 0) return fail(errno);
    return {};
}

IoResult rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(errno);
    return {};
}

IoResult remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return fail(errno);
    return {};
}

bool path_exists(const std::filesystem::path& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

bool path_is_file(const std::filesystem::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool path_is_folder(const std::filesystem::path& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_has_metadata(const std::filesystem::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

std::expected<std::filesystem::path, std::string> canonical_path(const std::filesystem::path& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return fail(errno);
    return std::filesystem::path(resolved.get());
}

std::expected<OutputFile, std::string> OutputFile::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(errno);
    return OutputFile(fd);
}

std::expected<OutputFile, std::string> OutputFile::replace(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(errno);
    return create_new(path);
}

std::expected<OutputFile, std::string> OutputFile::create_new(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return fail(errno);
    return OutputFile(fd);
}

IoResult OutputFile::write_all(std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_.fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

IoResult OutputFile::write_all_at(std::span<const char> bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd_.fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

IoResult OutputFile::set_size(std::uint64_t size) {
    if (::ftruncate(fd_.fd, static_cast<off_t>(size)) != 0) return fail(errno);
    return {};
}

IoResult OutputFile::set_times(std::int64_t seconds, long nanoseconds) {
    const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
    if (::futimens(fd_.fd, times) != 0) return fail(errno);
    return {};
}

IoResult OutputFile::make_read_only() {
    struct stat st{};
    if (::fstat(fd_.fd, &st) != 0) return fail(errno);
    if (::fchmod(fd_.fd, st.st_mode & 07555) != 0) return fail(errno);
    return {};
}

IoResult OutputFile::close() {
    const int fd = std::exchange(fd_.fd, -1);
    if (fd >= 0 && ::close(fd) != 0) return fail(errno);
    return {};
}

IoResult make_dir_read_only(const std::filesystem::path& dir) {
    const UniqueFd folder{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (folder.fd < 0) return fail(errno);
    struct stat st{};
    if (::fstat(folder.fd, &st) != 0 || ::fchmod(folder.fd, st.st_mode & 07555) != 0) return fail(errno);
    return {};
}

IoResult sync_file_system(const std::filesystem::path& path) {
    const UniqueFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return fail(errno);
    if (::syncfs(file.fd) != 0) return fail(errno);
    return {};
}

IoResult sync_folder(const std::filesystem::path& dir) {
    const UniqueFd folder{::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0) return fail(errno);
    if (::fsync(folder.fd) != 0) return fail(errno);
    return {};
}

}  // namespace orvane::platform
