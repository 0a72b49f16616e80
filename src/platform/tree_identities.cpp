/*
 * Collects the device and inode of a folder and of every entry below it on the same mount, plus
 * every entry's name, by an iterative walk from one descriptor of the top folder. Each subfolder
 * is opened relative to that descriptor and checked against the identity recorded when it was
 * found, so a folder moved or replaced during the walk is skipped, not followed.
 */
#include "platform/tree_identities.hpp"

#include "common/unique_fd.hpp"
#include "platform/file_identity.hpp"

#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace orvane::platform {
namespace {

struct DirCloser {
    void operator()(DIR* d) const noexcept { if (d) ::closedir(d); }
};

}  // namespace

std::optional<TreeIdentities> TreeIdentities::of(const std::filesystem::path& folder) {
    const auto top = file_status_at(AT_FDCWD, folder.c_str(), 0);
    if (!top) return std::nullopt;
    TreeIdentities tree;
    tree.top_ = top->id;
    tree.ids_.insert({top->id.dev, top->id.ino});
    tree.names_.emplace(folder.filename().string());
    // A plain file is a whole tree by itself: one identity, one name, no descriptor.
    if (!S_ISDIR(top->mode)) return tree;
    tree.folder_ = UniqueFd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    const int top_fd = tree.folder_.fd;
    // The folder opened must be the one just examined; if it was replaced between the two calls,
    // the result is none.
    if (top_fd < 0 || file_identity_of(top_fd) != top->id) return std::nullopt;

    // Folders still to list, by their path from the top and what they were when found: two
    // descriptors at any depth. One that changed since (moved, or a link put in its place)
    // is left out.
    std::vector<std::pair<std::string, FileIdentity>> pending{{".", top->id}};
    while (!pending.empty()) {
        const auto [path, id] = std::move(pending.back());
        pending.pop_back();
        const int fd = ::openat(top_fd, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
        if (!dir) {
            ::close(fd);
            continue;
        }
        // After fdopendir succeeds the DIR owner also owns fd, so these exits close it through
        // closedir.
        if (file_identity_of(fd) != id) continue;
        while (const dirent* e = ::readdir(dir.get())) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            const auto st = file_status_at(fd, e->d_name);
            // An entry on another mount is neither recorded nor descended into, so nothing mounted
            // below the folder is listed.
            if (!st || !st->id.same_mount(top->id)) continue;
            tree.ids_.insert({st->id.dev, st->id.ino});
            tree.names_.emplace(name);
            if (S_ISDIR(st->mode)) pending.emplace_back(path + "/" + e->d_name, st->id);
        }
    }
    return tree;
}

}  // namespace orvane::platform
