#include "platform/mount_device.hpp"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

namespace orvane::platform {
namespace {

// The mount is found by its own ID only: not by one that begins like it, nor by its ID as
// another mount's parent. The device is in decimal.
TEST(MountDevice, IsTheThirdFieldOfTheMountsOwnLine) {
    const std::string mountinfo =
        "4 1 0:2 / / rw - rootfs rootfs rw\n"
        "47 4 0:41 / /home rw,relatime - btrfs /dev/loop0 rw,subvol=/home\n"
        "470 47 259:3 / /home/x\\040y rw - ext4 /dev/nvme0n1p3 rw\n"
        "5 470 0:5 / /home/x\\040y/run rw - tmpfs tmpfs rw";
    struct Case {
        std::uint64_t mount;
        dev_t dev;
    };
    for (const auto& c : {Case{4, makedev(0, 2)}, Case{47, makedev(0, 41)}, Case{470, makedev(259, 3)},
                          Case{5, makedev(0, 5)}}) {
        SCOPED_TRACE(c.mount);
        EXPECT_EQ(mount_device_in(mountinfo, c.mount), c.dev);
    }
    EXPECT_FALSE(mount_device_in(mountinfo, 1)) << "a parent only";
    EXPECT_FALSE(mount_device_in("48 47 0:x / /a rw - btrfs b rw\n", 48)) << "a device that is not MAJ:MIN";
}

}  // namespace
}  // namespace orvane::platform
