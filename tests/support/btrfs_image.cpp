#include "btrfs_image.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace orvane::test {

namespace fs = std::filesystem;

BtrfsImage::BtrfsImage() : root_(dir_ / "mnt") {
    if (::geteuid() != 0) {
        refusal_ = "mounting a btrfs image needs root's rights";
        return;
    }
    const auto image = dir_ / "btrfs.img";
    fs::create_directories(root_);
    // Sparse: the file system takes only what it writes.
    auto r = run_program({"truncate", "-s", "128M", image.string()});
    if (r.exit_code != 0) {
        refusal_ = "no image file: " + r.err;
        return;
    }
    r = run_program({"mkfs.btrfs", "-q", image.string()});
    if (r.exit_code != 0) {
        refusal_ = "mkfs.btrfs (btrfs-progs) failed or is missing: " + r.err;
        return;
    }
    r = run_program({"mount", "-t", "btrfs", "-o", "loop", image.string(), root_.string()});
    if (r.exit_code != 0) {
        refusal_ = "mount -o loop of a btrfs image is refused here: " + r.err;
        return;
    }
    mounted_ = true;
}

BtrfsImage::~BtrfsImage() {
    if (!mounted_) return;
    // Whatever still holds it (a process a failed test left behind) keeps it only until it ends;
    // the loop device goes with the last user.
    if (run_program({"umount", root_.string()}).exit_code != 0) run_program({"umount", "-l", root_.string()});
}

void BtrfsImage::subvolume(const fs::path& relative) const {
    const auto r = run_program({"btrfs", "-q", "subvolume", "create", (root_ / relative).string()});
    ASSERT_EQ(r.exit_code, 0) << "btrfs subvolume create " << relative << ": " << r.err;
}

}  // namespace orvane::test
