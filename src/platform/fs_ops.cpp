/*
 * Wraps POSIX file calls in results carrying the system's error text, opening with O_NOFOLLOW or
 * the *at calls so links are not followed. The largest part is remove_dir_all: it checks that the
 * folder is on its parent's mount, then remove_contents walks down depth first, clear_files
 * deletes the non-folders at each level and queues the sub-folders, open_sub_folder refuses other
 * mounts, and open_parent climbs back through ".." checked against identities recorded on the way
 * down. OutputFile owns one write descriptor from create_replacing or open_existing, which its
 * writes, size, times and syncs use until close.
 */
#include "platform/fs_ops.hpp"

#include "common/path_text.hpp"
#include "common/unique_fd.hpp"
#include "platform/error_text.hpp"
#include "platform/file_identity.hpp"
#include "platform/kill_point.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvane::platform {
namespace {

std::unexpected<std::string> fail(int err) { return std::unexpected(io_error_text(err)); }

struct DirCloser {
    void operator()(DIR* d) const noexcept { if (d) ::closedir(d); }
};

// A folder on the way down: its name in its parent, what it is, and its sub-folders still
// to be removed.
struct Level {
    std::string name;
    FileIdentity id;
    std::vector<std::string> folders;
};

// Deletes every entry of the folder open at `at` that is not a folder, and lists the
// folders, which are left for the caller. Links are removed, never followed; a file that
// something is mounted on stays and sets `busy`.
int clear_files(int at, std::vector<std::string>& folders, bool& busy) {
    // Reopening "." gives the listing its own descriptor for fdopendir to own, while `at` stays
    // with the caller for the unlinkat calls.
    const int own = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return errno;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(own));
    // On failure fdopendir did not take `own`, so it is closed here; on success the DIR owns it.
    if (!dir) {
        const int err = errno;
        ::close(own);
        return err;
    }
    for (;;) {
        // Reset so that readdir's end (null with errno 0) is told from an error; the return then
        // gives 0 at the normal end.
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (!e) return errno;
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        bool is_folder = e->d_type == DT_DIR;
        // Some file systems report no type; fstatat without following tells, and ENOENT means the
        // entry went meanwhile.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st{};
            if (::fstatat(at, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                return errno;
            }
            is_folder = S_ISDIR(st.st_mode);
        }
        // unlinkat with flag 0 never removes a folder: EISDIR from a folder the listing
        // misreported moves it to the queue, and EBUSY (something mounted on it) is left and marks
        // `busy`.
        if (!is_folder && ::unlinkat(at, e->d_name, 0) != 0) {
            if (errno == ENOENT) continue;
            if (errno == EBUSY) {
                busy = true;
                continue;
            }
            if (errno != EISDIR) return errno;
            is_folder = true;
        }
        // Folders are only listed here, so each level holds just this one DIR while its files are
        // deleted.
        if (is_folder) folders.emplace_back(name);
        else kill_point("remove.entry");
    }
}

// Opens the sub-folder `name` of `at` without following a link, and only on the mount of
// `top`: another file system, or a folder bound there, gives EXDEV before anything of it is
// touched. A read-only folder must not keep its entries: the home system ignores that bit
// here.
int open_sub_folder(int at, const std::string& name, const FileIdentity& top, UniqueFd& out, FileIdentity& id) {
    const auto st = file_status_at(at, name.c_str());
    if (!st) return errno;
    // The mount is checked before the chmod below, so nothing on another mount is changed.
    if (!st->id.same_mount(top)) return EXDEV;
    // Adds the owner's read, write and search bits, keeping the rest, so the folder can be listed
    // and emptied; a failure is ignored because the open or unlink that follows reports it.
    if (S_ISDIR(st->mode) && (st->mode & S_IRWXU) != S_IRWXU)
        (void)::fchmodat(at, name.c_str(), (st->mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
    UniqueFd sub{::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (sub.fd < 0) return errno;
    const auto opened = file_identity_of(sub.fd);
    if (!opened) return errno;
    // Checked again on the open descriptor, since the name could have been replaced between the
    // status call and the open.
    if (!opened->same_mount(top)) return EXDEV;
    out = std::move(sub);
    id = *opened;
    return 0;
}

// The folder above the deepest level, checked to be the one the walk came down through;
// when it is not (something was moved meanwhile), found again by name from the top.
int open_parent(int top, const std::vector<Level>& levels, int current, UniqueFd& out) {
    // levels[0] is the top itself, so the entry before the last is the deepest level's parent.
    const FileIdentity& expected = levels[levels.size() - 2].id;
    UniqueFd up{::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (up.fd >= 0 && file_identity_of(up.fd) == expected) {
        out = std::move(up);
        return 0;
    }
    UniqueFd at{::fcntl(top, F_DUPFD_CLOEXEC, 0)};
    if (at.fd < 0) return errno;
    // Example: for levels top, a, b, c this reopens "a" then "b" from the top, each compared with
    // its recorded identity; a difference stops with ENOENT.
    for (std::size_t i = 1; i + 1 < levels.size(); ++i) {
        UniqueFd next{::openat(at.fd, levels[i].name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (next.fd < 0) return errno;
        if (file_identity_of(next.fd) != levels[i].id) return ENOENT;
        at = std::move(next);
    }
    out = std::move(at);
    return 0;
}

// Empties the folder open at `top`, depth first. Only the folder being emptied is held
// open, whatever the depth: the way back up goes by "..", checked against what was
// passed on the way down. Nothing of another mount is touched: what is mounted on, and the
// folders above it, stay, and the result is EBUSY once everything else has gone.
int remove_contents(int top) {
    const auto top_id = file_identity_of(top);
    if (!top_id) return errno;
    bool busy = false;
    std::vector<Level> levels;
    // The top's empty name is never used for an unlink: the loop returns once only this level is
    // left.
    levels.push_back({"", *top_id, {}});
    UniqueFd current{::fcntl(top, F_DUPFD_CLOEXEC, 0)};
    if (current.fd < 0) return errno;
    if (int err = clear_files(current.fd, levels.back().folders, busy)) return err;
    for (;;) {
        Level& deepest = levels.back();
        if (!deepest.folders.empty()) {
            // The name is moved out first because the push_back below can reallocate `levels`,
            // leaving `deepest` dangling; it is rebound at the start of the next round.
            const std::string name = std::move(deepest.folders.back());
            deepest.folders.pop_back();
            UniqueFd sub;
            FileIdentity id;
            if (int err = open_sub_folder(current.fd, name, *top_id, sub, id)) {
                // ENOENT means the folder went meanwhile; EXDEV means another mount, which is left
                // and marks the result busy.
                if (err == ENOENT) continue;
                if (err == EXDEV) {
                    busy = true;
                    continue;
                }
                return err;
            }
            levels.push_back({name, id, {}});
            current = std::move(sub);
            if (int err = clear_files(current.fd, levels.back().folders, busy)) return err;
            continue;
        }
        // Back at the top with nothing queued: every reachable entry is gone, or something was
        // left and EBUSY reports it.
        if (levels.size() == 1) return busy ? EBUSY : 0;
        UniqueFd parent;
        if (int err = open_parent(top, levels, current.fd, parent)) return err;
        // ENOTEMPTY is accepted only when busy: the folder still holds something mounted, so it
        // and each folder above it stay.
        if (::unlinkat(parent.fd, deepest.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT &&
            !(busy && errno == ENOTEMPTY))
            return errno;
        kill_point("remove.entry");
        levels.pop_back();
        // The parent becomes the level being worked on, and its queue carries on.
        current = std::move(parent);
    }
}

}  // namespace

// Example: for "a/b/c" with only "a" present, mkdir "c" fails with ENOENT, the call recurses to
// "b", makes it, then makes "c".
IoResult create_dir_all(const std::filesystem::path& dir) {
    if (dir.empty()) return {};
    if (::mkdir(dir.c_str(), 0777) == 0) return {};
    int err = errno;
    if (err == EEXIST) {
        struct stat st{};
        // stat follows links, so a link to a folder counts as an existing folder here.
        if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
        return fail(EEXIST);
    }
    if (err != ENOENT) return fail(err);
    const auto parent = dir.parent_path();
    // A path with no parent left (empty, or the root whose parent is itself) ends the recursion
    // with the original ENOENT.
    if (parent.empty() || parent == dir) return fail(err);
    if (auto r = create_dir_all(parent); !r) return r;
    if (::mkdir(dir.c_str(), 0777) == 0) return {};
    err = errno;
    struct stat st{};
    // EEXIST after the retry means something made it in between; only a folder counts as success.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return fail(err);
}

IoResult remove_dir_all(const std::filesystem::path& dir) {
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0) return fail(errno);
    // A file or a link where the folder should be goes too.
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(dir.c_str()) != 0) return fail(errno);
        return {};
    }
    // Something mounted on the folder itself is not the folder's to empty.
    const auto parent = dir.has_relative_path() ? dir.parent_path() : dir;
    const auto above = file_status_at(AT_FDCWD, parent.empty() ? "." : parent.c_str(), 0);
    const auto here = file_status_at(AT_FDCWD, dir.c_str());
    if (!above || !here) return fail(errno);
    // A folder on another mount than its parent is a mount point.
    if (!here->id.same_mount(above->id)) return fail(EBUSY);
    // Same owner bits as in open_sub_folder, so the top folder can be listed and emptied.
    if ((st.st_mode & S_IRWXU) != S_IRWXU)
        (void)::fchmodat(AT_FDCWD, dir.c_str(), (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
    const UniqueFd top{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (top.fd < 0) return fail(errno);
    // The opened folder must still be the mount seen through the path; otherwise the name changed
    // between the checks.
    if (const auto opened = file_identity_of(top.fd); !opened || !opened->same_mount(here->id)) return fail(EBUSY);
    if (int err = remove_contents(top.fd)) return fail(err);
    // Only the top folder itself is left once its contents are gone.
    if (::rmdir(dir.c_str()) != 0) return fail(errno);
    return {};
}

std::expected<UniqueFd, std::string> open_own_folder(const std::filesystem::path& dir) {
    if (auto made = create_dir_all(dir.parent_path()); !made) return std::unexpected(made.error());
    int err = 0;
    // A few rounds: what stands there may change between the steps.
    for (int round = 0; round < 3; ++round) {
        UniqueFd folder{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (folder.fd >= 0) return folder;
        err = errno;
        if (err == ENOENT) {
            if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return fail(errno);
            continue;
        }
        // ENOTDIR also comes from a file in the place; lstat tells it is no link, giving EEXIST.
        if (err != ELOOP && err != ENOTDIR) return fail(err);
        struct stat st{};
        if (::lstat(dir.c_str(), &st) != 0) {
            err = errno;
            continue;
        }
        if (!S_ISLNK(st.st_mode)) return fail(EEXIST);
        // The link goes, never what it leads to.
        if (::unlink(dir.c_str()) != 0 && errno != ENOENT) return fail(errno);
    }
    return fail(err);
}

std::expected<UniqueFd, std::string> open_folder(const std::filesystem::path& dir) {
    UniqueFd folder{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (folder.fd < 0) return fail(errno);
    return folder;
}

std::expected<std::vector<std::string>, std::string> folder_names(int dir) {
    // A new open of "." keeps the listing's reading position off the caller's descriptor.
    const int own = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return fail(errno);
    std::unique_ptr<DIR, DirCloser> listing(::fdopendir(own));
    if (!listing) {
        const int err = errno;
        ::close(own);
        return fail(err);
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(listing.get());
        if (!e) {
            if (errno != 0) return fail(errno);
            return names;
        }
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
}

IoResult remove_file_in(int dir, const std::filesystem::path& name) {
    if (::unlinkat(dir, name.c_str(), 0) != 0) return fail(errno);
    return {};
}

IoResult rename_in(int dir, const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat(dir, from.c_str(), dir, to.c_str()) != 0) return fail(errno);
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
    // realpath with a null buffer allocates the result, released here with free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return fail(errno);
    return std::filesystem::path(resolved.get());
}

std::optional<std::filesystem::path> file_inside(const std::filesystem::path& file,
                                                 const std::filesystem::path& folder) {
    const auto resolved = canonical_path(file);
    const auto base = canonical_path(folder);
    // Both sides are resolved first, so a link inside the folder that leads out of it is refused.
    if (!resolved || !base || !path_is_below(*resolved, *base)) return std::nullopt;
    struct stat st{};
    // A folder, device or FIFO reached this way is refused.
    if (::stat(resolved->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return *resolved;
}

std::expected<OutputFile, std::string> OutputFile::create_replacing(int dir, const std::filesystem::path& name,
                                                                 unsigned mode) {
    // O_EXCL with O_NOFOLLOW fails with EEXIST on any existing name, a link included, so nothing
    // is ever written through a link.
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dir, name.c_str(), flags, static_cast<mode_t>(mode));
    if (fd < 0 && errno == EEXIST) {
        // Flag 0 never removes a folder, which fails with EISDIR; the one retry then fails with
        // EEXIST if something reappeared.
        if (::unlinkat(dir, name.c_str(), 0) != 0) return fail(errno);
        fd = ::openat(dir, name.c_str(), flags, static_cast<mode_t>(mode));
    }
    if (fd < 0) return fail(errno);
    return OutputFile(fd);
}

std::expected<OutputFile, std::string> OutputFile::create_replacing(const std::filesystem::path& path, unsigned mode) {
    return create_replacing(AT_FDCWD, path, mode);
}

std::expected<OutputFile, std::string> OutputFile::open_existing(int dir, const std::filesystem::path& name) {
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    return OutputFile(fd);
}

IoResult OutputFile::write_all(std::span<const char> bytes) {
    while (!bytes.empty()) {
        // write may take only part of the span; the loop advances past what was written.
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
        // pwrite leaves the file position alone, so the offset is advanced by hand.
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
    // Both entries take the same time: access first, modification second.
    const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
    if (::futimens(fd_.fd, times) != 0) return fail(errno);
    return {};
}

// Errors are ignored: this only starts the writing, and sync is what waits and reports.
void OutputFile::start_writeback() { (void)::sync_file_range(fd_.fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

IoResult OutputFile::sync() {
    if (::fsync(fd_.fd) != 0) return fail(errno);
    return {};
}

IoResult OutputFile::make_read_only() {
    struct stat st{};
    if (::fstat(fd_.fd, &st) != 0) return fail(errno);
    // 07555 clears every write bit and keeps the rest of the mode.
    if (::fchmod(fd_.fd, st.st_mode & 07555) != 0) return fail(errno);
    return {};
}

IoResult OutputFile::close() {
    // fd_ is set to -1 before closing, so a second close() returns success without another close
    // call.
    const int fd = std::exchange(fd_.fd, -1);
    if (fd >= 0 && ::close(fd) != 0) return fail(errno);
    return {};
}

IoResult make_dir_read_only(const std::filesystem::path& dir) {
    const UniqueFd folder{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (folder.fd < 0) return fail(errno);
    struct stat st{};
    // The mode is read and changed through the descriptor, so both act on the folder opened
    // without following a link.
    if (::fstat(folder.fd, &st) != 0 || ::fchmod(folder.fd, st.st_mode & 07555) != 0) return fail(errno);
    return {};
}

IoResult sync_file_system(const std::filesystem::path& path) {
    // syncfs flushes the whole file system holding the path, not only that file.
    const UniqueFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return fail(errno);
    if (::syncfs(file.fd) != 0) return fail(errno);
    return {};
}

IoResult sync_folder(const std::filesystem::path& dir) {
    // An empty path means the current folder, as the parent_path of a bare name is.
    const UniqueFd folder{::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0) return fail(errno);
    if (::fsync(folder.fd) != 0) return fail(errno);
    return {};
}

}  // namespace orvane::platform
