// The real --update with the data folder on btrfs while a sandboxed game has a library of the
// installed build mapped: the build must not be swapped out from under it.
#include "../install/tree_snapshot.hpp"
#include "bind_mount.hpp"
#include "btrfs_image.hpp"
#include "quiet_mapper.hpp"
#include "release_fixture.hpp"
#include "started_game.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The sandbox shows "game" through a bind mount; the game's interpreter has mapped the build's
// library, closed it, and names no file of the build. Once it has ended, the next --update swaps.
TEST(RunningGameOnBtrfs, ALibraryMappedThroughASandboxsViewHoldsTheBuild) {
    test::BtrfsImage image;
    if (!image.mounted()) GTEST_SKIP() << image.refusal();
    image.subvolume("home");
    const auto home = image.root() / "home" / "data";
    test::TempDir root;

    write_file(root / "src" / "orvane.exe", "#!/bin/sh\necho new\n");
    test::ReleaseServer release(root / "serve");
    release.publish_build(root / "src", "2.0.0", "build.zip");

    write_file(home / "game" / "orvane.exe", "#!/bin/sh\necho old\n");
    write_file(home / "game" / "lib" / "libgame.so", "library");
    const std::string state = "{\n  \"installedVersion\": \"1.0.0\",\n  \"installedFile\": \"old.zip\"\n}";
    write_file(home / "state.json", state);
    const auto update = [&] {
        return test::run_program({test::launcher_binary(), "--update"}, release.env(home));
    };
    const auto before = test::snapshot(home / "game");

    test::BindMount view(home / "game", root / "sandbox" / "game");
    ASSERT_TRUE(view.made());
    test::StartedGame game(test::quiet_mapper((root / "sandbox" / "game" / "lib" / "libgame.so").string()));
    auto r = update();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, test::UPDATE_REFUSED_GAME_RUNS);
    EXPECT_TRUE(test::snapshot(home / "game") == before) << "game holds the old build no more";
    EXPECT_EQ(read_file(home / "state.json"), state);

    game.stop();
    r = update();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(test::snapshot(home / "game") == test::snapshot(root / "src")) << "game does not hold the new build";
}

}  // namespace
}  // namespace orvane
