// The real --update against a release server that goes silent in the middle of the download:
// the launcher gives up on its own, says why, and leaves the data folder to the next run.
#include "release_fixture.hpp"
#include "scripted_server.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

TEST(StalledServer, UpdateGivesUpWithTheErrorAndTheNextRunUpdates) {
    test::TempDir root;
    const auto home = root / "home";
    write_file(root / "src" / "orvane.exe", "#!/bin/sh\necho new\n");
    fs::create_directories(root / "serve");
    test::pack(root / "src", {"zip", "-q", "-r", (root / "serve" / "build.zip").string(), "."});
    const std::string build = read_file(root / "serve" / "build.zip");

    test::ScriptedServer silent({{std::chrono::milliseconds(0),
                                  test::ScriptedServer::head(build.size()) + build.substr(0, build.size() / 2)}},
                                std::chrono::seconds(60));
    std::string manifest =
        test::release_manifest("2.0.0", "build.zip", silent.url("/files/build.zip"), root / "serve" / "build.zip");
    test::LocalServer feed;
    test::serve_release(feed.server(), manifest, root / "serve");
    feed.start();
    const std::map<std::string, std::optional<std::string>> env{
        {"ORVANE_HOME", home.string()},
        {"ORV_RELEASE_FEED", feed.url("/api/releases/latest")},
        {"ORVANE_TEST_STALL_MS", "1000"}};

    auto r = test::run_program({test::launcher_binary(), "--update"}, env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "error: Download interrupted: error decoding response body\n");
    EXPECT_EQ(silent.let_go(), 0) << "the server had to end the silence";
    EXPECT_EQ(silent.hung_up_by_client(), 1);
    EXPECT_FALSE(fs::exists(home / "game"));

    // Nothing of the failed run holds the data folder: the next one updates.
    manifest = test::release_manifest("2.0.0", "build.zip", feed.url("/files/build.zip"), root / "serve" / "build.zip");
    auto again = test::run_program({test::launcher_binary(), "--update"}, env);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(read_file(home / "game" / "orvane.exe"), "#!/bin/sh\necho new\n");
}

}  // namespace
}  // namespace orvane
