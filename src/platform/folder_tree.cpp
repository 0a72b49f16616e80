/*
 * Resolves a relative path below one open base folder with openat, one name at a time and never
 * through a link, making missing folders when asked, then hands the last folder's descriptor to
 * OutputFile to create or open the file there. The deepest folder reached is kept open in
 * last_fd_, keyed by last_, so consecutive files in one folder need one walk. A call for a
 * different folder closes that cached one first, which is why another thread needs its own tree
 * from duplicate.
 */
#include "platform/folder_tree.hpp"

#include "platform/error_text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace orvane::platform {
namespace {

constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::unexpected<std::string> fail(int err) { return std::unexpected(io_error_text(err)); }

}  // namespace

std::expected<FolderTree, std::string> FolderTree::open(const std::filesystem::path& base) {
    UniqueFd fd{::open(base.c_str(), FOLDER_FLAGS)};
    if (fd.fd < 0) return fail(errno);
    return FolderTree(std::move(fd));
}

std::expected<FolderTree, std::string> FolderTree::duplicate() const {
    UniqueFd fd{::fcntl(base_.fd, F_DUPFD_CLOEXEC, 0)};
    if (fd.fd < 0) return fail(errno);
    return FolderTree(std::move(fd));
}

std::expected<int, std::string> FolderTree::folder(const std::filesystem::path& relative, bool make) {
    if (relative.empty()) return base_.fd;
    // The returned descriptor stays owned by last_fd_: callers must not close it, and it is valid
    // only until a folder call for another path.
    if (last_fd_.fd >= 0 && relative == last_) return last_fd_.fd;
    // Dropped before the walk, so a failed walk leaves last_fd_ below zero and the cache check
    // above cannot match a stale last_.
    last_fd_.reset();
    UniqueFd at;
    const auto end = relative.end();
    for (auto part = relative.begin(); part != end; ++part) {
        const int parent = at.fd >= 0 ? at.fd : base_.fd;
        int fd = ::openat(parent, part->c_str(), FOLDER_FLAGS);
        if (fd < 0 && errno == ENOENT && make) {
            // EEXIST is tolerated because something may have appeared between the openat and the
            // mkdirat; the second openat then decides, failing with ELOOP if it is a link.
            if (::mkdirat(parent, part->c_str(), 0777) != 0 && errno != EEXIST) return fail(errno);
            fd = ::openat(parent, part->c_str(), FOLDER_FLAGS);
        }
        if (fd < 0) {
            // Something that is no folder stands there: a file, or a link never followed.
            if (errno == ENOTDIR || errno == ELOOP) return fail(std::next(part) == end ? EEXIST : ENOTDIR);
            return fail(errno);
        }
        // `at` holds only the deepest folder reached so far; it becomes the parent of the next
        // name.
        at = UniqueFd(fd);
    }
    last_ = relative;
    last_fd_ = std::move(at);
    return last_fd_.fd;
}

IoResult FolderTree::make_folder(const std::filesystem::path& relative) {
    if (auto fd = folder(relative, true); !fd) return std::unexpected(fd.error());
    return {};
}

std::expected<OutputFile, std::string> FolderTree::create_file(const std::filesystem::path& relative) {
    // A path ending in a separator, such as "logs/", has no file name.
    if (!relative.has_filename()) return fail(EISDIR);
    const auto parent = folder(relative.parent_path(), true);
    if (!parent) return std::unexpected(parent.error());
    // The parent descriptor is the cached one, so creating many files in one folder reopens
    // nothing.
    return OutputFile::create_replacing(*parent, relative.filename());
}

std::expected<OutputFile, std::string> FolderTree::open_file(const std::filesystem::path& relative) {
    if (!relative.has_filename()) return fail(EISDIR);
    const auto parent = folder(relative.parent_path(), false);
    if (!parent) return std::unexpected(parent.error());
    return OutputFile::open_existing(*parent, relative.filename());
}

}  // namespace orvane::platform
