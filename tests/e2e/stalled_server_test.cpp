// The real --update against a release server that goes silent in the middle of the download, or
// keeps a head from ever ending: the launcher gives up on its own, says why, and leaves the data
// folder to the next run.
#include "release_fixture.hpp"
#include "scripted_server.hpp"
#include "test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

TEST(StalledServer, UpdateGivesUpWithTheErrorAndTheNextRunUpdates) {
    using test::ScriptedServer;
    using std::chrono::milliseconds;
    test::TempDir root;
    write_file(root / "src" / "orvane.exe", "#!/bin/sh\necho new\n");
    test::ReleaseServer feed(root / "serve");
    feed.pack(root / "src", "build.zip");
    const std::string build = read_file(root / "serve" / "build.zip");
    const std::string processing = "HTTP/1.1 102 Processing\r\n\r\n";
    const std::string head_late = "The response head was not complete within 1000 milliseconds";

    // Where the scripted server stands in: the download or the feed; {} in the text is its URL.
    struct Case {
        std::string name;
        std::vector<ScriptedServer::Piece> script;
        bool serves_feed;
        std::string err;
    };
    for (const auto& c : {
             Case{"silent in the body",
                  {{milliseconds(0), ScriptedServer::head(build.size()) + build.substr(0, build.size() / 2)}},
                  false,
                  "error: Download interrupted: error decoding response body\n"},
             Case{"a download head without end", ScriptedServer::repeated(milliseconds(250), processing, 40), false,
                  "error: Download failed: error sending request for url ({}): " + head_late + "\n"},
             Case{"a feed head without end", ScriptedServer::repeated(milliseconds(250), processing, 40), true,
                  "error: Couldn't reach the release server (error sending request for url ({}): " + head_late +
                      ")\n"},
         }) {
        SCOPED_TRACE(c.name);
        const auto home = root / c.name;
        ScriptedServer stalled(c.script, std::chrono::seconds(60));
        const std::string stalled_url = stalled.url(c.serves_feed ? "/api/releases/latest" : "/files/build.zip");
        auto env = feed.env(home);
        env["ORVANE_TEST_STALL_MS"] = "1000";
        if (c.serves_feed) env["ORV_RELEASE_FEED"] = stalled_url;
        else feed.set_manifest(test::release_manifest("2.0.0", "build.zip", stalled_url, root / "serve" / "build.zip"));

        auto r = test::run_program({test::launcher_binary(), "--update"}, env);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, fmt::format(fmt::runtime(c.err), stalled_url));
        // The server's thread counts the hang-up once it has seen it, which may be after the
        // launcher has ended.
        EXPECT_TRUE(test::eventually([&] { return stalled.hung_up_by_client() == 1; }));
        EXPECT_EQ(stalled.let_go(), 0) << "the server had to end the silence";
        EXPECT_EQ(stalled.hung_up_by_client(), 1);
        EXPECT_FALSE(fs::exists(home / "game"));

        // Nothing of the failed run holds the data folder: the next one updates.
        feed.publish("2.0.0", "build.zip");
        env["ORV_RELEASE_FEED"] = feed.feed_url();
        auto again = test::run_program({test::launcher_binary(), "--update"}, env);
        EXPECT_EQ(again.exit_code, 0) << again.err;
        EXPECT_EQ(read_file(home / "game" / "orvane.exe"), "#!/bin/sh\necho new\n");
    }
}

}  // namespace
}  // namespace orvane
