#pragma once
// A btrfs file system of its own for a test: a 128 MiB sparse file, formatted by mkfs.btrfs
// and mounted through a loop device; unmounted when dropped. Only root may mount it: where
// the machine refuses (no rights, no btrfs, no loop device, no mkfs.btrfs), `mounted()` is
// false and `refusal()` says why.
#include "test_support.hpp"

#include <filesystem>
#include <string>

namespace orvane::test {

class BtrfsImage {
public:
    BtrfsImage();
    ~BtrfsImage();
    BtrfsImage(const BtrfsImage&) = delete;
    BtrfsImage& operator=(const BtrfsImage&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& refusal() const { return refusal_; }
    // Where the file system's top is mounted.
    const std::filesystem::path& root() const { return root_; }
    // A new subvolume at `relative` below the top (its parent folder must exist); the test
    // fails when it cannot be made.
    void subvolume(const std::filesystem::path& relative) const;

private:
    TempDir dir_;
    std::filesystem::path root_;
    bool mounted_ = false;
    std::string refusal_;
};

}  // namespace orvane::test
