#include "platform/build_files.hpp"

#include "common/unique_fd.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

struct Line {
    const char* what;
    fs::path path;
    bool counts;
};

// A maps line under a device other than stat's, with the inode of a build file, as btrfs
// shows one: only the path it shows tells whether it is that file. A hard link outside the
// build is; another file is not.
class BuildFilesMapped : public testing::Test {
protected:
    void SetUp() override {
        test::write_file(game() / "libgame.so", "library");
        test::write_file(dir_ / "other.so", "other");
        fs::create_hard_link(game() / "libgame.so", dir_ / "linked.so");
        struct stat st{};
        ASSERT_EQ(::stat((game() / "libgame.so").c_str(), &st), 0);
        ino_ = st.st_ino;
        ASSERT_GE(self_.fd, 0);
    }
    fs::path game() const { return dir_ / "game"; }
    BuildFiles build(const std::expected<dev_t, std::string>& shown) const {
        auto ids = TreeIdentities::of(game());
        EXPECT_TRUE(ids);
        return BuildFiles(std::move(*ids), game().string(), PathLookup::Cached, shown);
    }
    // The line as this process's own maps would show it.
    bool mapped(const BuildFiles& files, dev_t line_dev, const fs::path& path) const {
        return files.mapped(self_.fd, line_dev, ino_, path.string());
    }

    test::TempDir dir_;
    UniqueFd self_{::open("/proc/self", O_PATH | O_DIRECTORY | O_CLOEXEC)};
    ino_t ino_ = 0;
};

// When mountinfo has no line for the build's mount, the device maps shows is not known: any
// other device may be it, so such a line is looked at by its path rather than passed over.
TEST_F(BuildFilesMapped, AnUnknownMappedDeviceLooksAtThePathOfALineWithABuildInode) {
    const BuildFiles files = build(std::unexpected(std::string("mount 9 has no readable line in mountinfo")));
    const dev_t elsewhere = makedev(major(files.dev) + 1, minor(files.dev));
    for (const auto& c : {Line{"a hard link of a build file", dir_ / "linked.so", true},
                          Line{"another file", dir_ / "other.so", false},
                          Line{"a path that leads nowhere", dir_ / "gone.so", false}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mapped(files, elsewhere, c.path), c.counts);
    }
}

// Where maps is known to show stat's own device, a line under another device is no file of
// the build whatever path it shows.
TEST_F(BuildFilesMapped, AKnownMappedDeviceDecidesByIdentity) {
    struct stat st{};
    ASSERT_EQ(::stat(game().c_str(), &st), 0);
    const BuildFiles files = build(st.st_dev);
    const dev_t elsewhere = makedev(major(files.dev) + 1, minor(files.dev));
    EXPECT_FALSE(mapped(files, elsewhere, dir_ / "linked.so"));
    EXPECT_TRUE(mapped(files, files.dev, dir_ / "linked.so")) << "its own identity";
}

}  // namespace
}  // namespace orvane::platform
