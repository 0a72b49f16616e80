#pragma once
// The identities of a folder and of everything below it, for telling whether a file reached
// by any name (a bind mount, a hard link, another mount namespace) is one of them.
#include "common/unique_fd.hpp"
#include "platform/file_identity.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_set>

namespace orvane::platform {

class TreeIdentities {
public:
    // The folder (links resolved) with its files, folders and links at any depth, on the
    // folder's own mount only: what another mount shows below it is not the folder's. None
    // when the folder cannot be reached. Nothing is asked of a file system mounted below it,
    // which may never answer.
    static std::optional<TreeIdentities> of(const std::filesystem::path& folder);

    bool contains(dev_t dev, ino_t ino) const { return ids_.contains(Key{dev, ino}); }
    // Whether the folder itself or anything found below it is called `name`.
    bool has_name(std::string_view name) const { return names_.find(name) != names_.end(); }
    // What the folder itself is: its device, inode and mount.
    const FileIdentity& top() const { return top_; }
    // The folder, open as long as this lives; -1 when it is a file.
    int folder() const { return folder_.fd; }

private:
    struct Key {
        dev_t dev;
        ino_t ino;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& k) const noexcept { return k.ino * 0x9E3779B97F4A7C15ull ^ k.dev; }
    };
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    TreeIdentities() = default;

    std::unordered_set<Key, Hash> ids_;
    std::unordered_set<std::string, NameHash, std::equal_to<>> names_;
    FileIdentity top_;
    UniqueFd folder_;
};

}  // namespace orvane::platform
