#pragma once
// The identities of a folder and of everything below it, for telling whether a file reached
// by any name (a bind mount, a hard link, another mount namespace) is one of them.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <sys/types.h>
#include <unordered_set>

namespace orvane::platform {

class TreeIdentities {
public:
    // The folder (links resolved) with its files, folders and links at any depth, on the
    // folder's own mount only: what another mount shows below it is not the folder's. None
    // when the folder cannot be reached.
    static std::optional<TreeIdentities> of(const std::filesystem::path& folder);

    bool contains(dev_t dev, ino_t ino) const { return ids_.contains(Key{dev, ino}); }

private:
    struct Key {
        dev_t dev;
        ino_t ino;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& k) const noexcept { return k.ino * 0x9E3779B97F4A7C15ull ^ k.dev; }
    };
    TreeIdentities() = default;

    std::unordered_set<Key, Hash> ids_;
};

}  // namespace orvane::platform
