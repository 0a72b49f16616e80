// The real --update against a release server that tries to reach beyond the data folder,
// under a desktop's usual limit of 1,024 open files.
#include "../install/tree_snapshot.hpp"
#include "release_fixture.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Release A: a tar.gz with a folder chain deeper than the limit, ending in a link to the
// watched file, and no orvane.exe. Release B: a ZIP with orvane.exe and an entry at the
// link's path.
const char* kMakeReleases = R"PY(
import io, sys, tarfile, zipfile
serve, target = sys.argv[1], sys.argv[2]
deep = "d/" * 1100 + "link"
with tarfile.open(serve + "/a.tar.gz", "w:gz", format=tarfile.PAX_FORMAT) as t:
    info = tarfile.TarInfo(deep)
    info.type = tarfile.SYMTYPE
    info.linkname = target
    t.addfile(info)
with zipfile.ZipFile(serve + "/b.zip", "w") as z:
    z.writestr("orvane.exe", "#!/bin/sh\n")
    z.writestr(deep, "release B")
)PY";

TEST(HostileRelease, ALinkLeftByAFailedReleaseIsNeverWrittenThrough) {
    test::TempDir root;
    const auto home = root / "home";
    const auto watched = root / "outside" / "watched.txt";
    write_file(watched, "outside");
    write_file(home / "game" / "orvane.exe", "old build");
    test::ReleaseServer release(root / "serve");
    auto made = test::run_program({"python3", "-c", kMakeReleases, (root / "serve").string(), watched.string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;

    auto update = [&](const std::string& version, const std::string& file) {
        release.publish(version, file);
        return test::run_program({"prlimit", "--nofile=1024", test::launcher_binary(), "--update"}, release.env(home));
    };

    auto r = update("1.0.0", "a.tar.gz");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "error: The download has no orvane.exe\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "game.new")));

    r = update("1.0.1", "b.zip");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(watched), "outside");
    EXPECT_EQ(test::snapshot(root / "outside"), (std::map<std::string, std::string>{{"watched.txt", "file:outside"}}));
    EXPECT_EQ(read_file(home / "game" / "orvane.exe"), "#!/bin/sh\n");
}

}  // namespace
}  // namespace orvane
