#pragma once
// The build whose use the running check looks for, as each look at a process needs it.
#include "platform/tree_identities.hpp"

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace orvane::platform {

// What the build is made of: the identities of its files and folders, and its resolved name
// for mappings whose identity the file system shows otherwise (overlayfs).
struct BuildFiles {
    TreeIdentities ids;
    std::string name;

    bool holds(const struct statx& sx) const {
        return ids.contains(makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino);
    }
    bool names(std::string_view path) const {
        return path.starts_with(name) &&
               (path.size() == name.size() || name.ends_with('/') || path[name.size()] == '/');
    }
};

}  // namespace orvane::platform
