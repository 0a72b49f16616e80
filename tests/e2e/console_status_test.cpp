// The real binary in console status mode against a real local release server.
#include "release/feed.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::LocalServer;
using test::run_program;
using test::TempDir;

// Room for the launcher itself, not for the JSON tree of a manifest of FEED_MAX_BYTES values.
constexpr std::size_t ADDRESS_SPACE_CAP = 160u << 20;

// The feed handler answers each request with the fixture's current status and body, so a test sets
// both before it runs the real binary.
class ConsoleStatus : public testing::Test {
protected:
    void SetUp() override {
        server.server().Get("/api/releases/latest", [this](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/json");
        });
        server.start();
    }
    // With no flags given, it runs plain --status against the fixture's data folder and feed.
    test::RunResult run(std::vector<std::string> flags = {"--status"}) {
        std::vector<std::string> argv{test::launcher_binary()};
        argv.insert(argv.end(), flags.begin(), flags.end());
        return run_program(argv, {{"ORVANE_HOME", home.path().string()},
                                  {"ORV_RELEASE_FEED", feed()}});
    }
    std::string feed() const { return server.url("/api/releases/latest"); }
    // The three lines printed before "latest"; a run that fails prints only these.
    std::string head(const std::string& installed) const {
        return "data      " + home.path().string() + "\nfeed      " + feed() + "\ninstalled " + installed + "\n";
    }

    TempDir home;
    LocalServer server;
    int status = 200;
    std::string body = R"({"version":"2.5.0","game":{}})";
};

TEST_F(ConsoleStatus, PrintsFourAlignedLines) {
    auto r = run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, head("none") + "latest    2.5.0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(home / "state.json")) << "status writes nothing";
}

TEST_F(ConsoleStatus, ShowsTheInstalledVersion) {
    test::write_file(home / "state.json", R"({"installedVersion":"2.6.0","installedFile":"x.zip"})");
    // --play beside --status still only reports, and an installed version newer than the latest is
    // printed as it stands.
    auto r = run({"--play", "--status"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, head("2.6.0") + "latest    2.5.0\n");
}

TEST_F(ConsoleStatus, FailuresEndWithOneErrorLine) {
    struct Case { int status; std::string body; std::string error; };
    // An empty body, HTML and JSON without a version all end in this same message.
    const std::string malformed = "error: The release manifest is malformed (error decoding response body)\n";
    for (const auto& c : {
             // Statuses other than 200 and 404 are reported by number and reason phrase; 599 has
             // no known phrase.
             Case{404, "", "error: No release has been published yet\n"},
             Case{500, "", "error: The release server answered 500 Internal Server Error\n"},
             Case{304, "", "error: The release server answered 304 Not Modified\n"},
             Case{599, "", "error: The release server answered 599 <unknown status code>\n"},
             Case{200, "", malformed},
             Case{200, "<html></html>", malformed},
             Case{200, R"({"game":{}})", malformed},
         }) {
        // The fixture's fields are changed between cases, so each run sees that case's answer.
        status = c.status;
        body = c.body;
        auto r = run();
        EXPECT_EQ(r.exit_code, 1) << c.status;
        EXPECT_EQ(r.out, head("none")) << c.status;
        EXPECT_EQ(r.err, c.error) << c.status;
    }
}

// A server (or a tampered data folder) cannot forge console lines or retitle the terminal.
TEST_F(ConsoleStatus, ControlCharactersFromOutsideAreShownEscaped) {
    test::write_file(home / "state.json", R"({"installedVersion":"1.0\u001b[2K\rinstalled 9.9.9"})");
    body = R"({"version":"2.5.0\u001b]0;owned\u0007\r\nup to date\u001b[1A\u009b","game":{}})";
    auto r = run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, head("1.0\\x1b[2K\\x0dinstalled 9.9.9") +
                         "latest    2.5.0\\x1b]0;owned\\x07\\x0d\\x0aup to date\\x1b[1A\\xc2\\x9b\n");
}

// A FIFO in place of state.json would block a plain read; the run must finish without releasing
// the FIFO's waiting side and report nothing installed.
TEST_F(ConsoleStatus, AFifoAsStateJsonReadsAsNothingInstalledWithoutWaiting) {
    test::WaitingFifo fifo(home / "state.json");
    auto r = run();
    EXPECT_FALSE(fifo.released_a_reader()) << "--status waited on a FIFO";
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, head("none") + "latest    2.5.0\n");
}

// A manifest of the longest accepted length whose JSON tree does not fit in the address space
// the launcher is given: the allocation that fails makes it unreadable, never an abort.
TEST_F(ConsoleStatus, MemoryRunningOutOnAManifestMakesItUnreadable) {
    // The address-space cap is set through prlimit, which the sanitizers cannot run under, so this
    // case is skipped in sanitized builds.
    if (test::SANITIZED) GTEST_SKIP() << "the sanitizers cannot run under an address-space cap";
    auto run_capped = [&] {
        return run_program({"prlimit", "--as=" + std::to_string(ADDRESS_SPACE_CAP), test::launcher_binary(), "--status"},
                           {{"ORVANE_HOME", home.path().string()}, {"ORV_RELEASE_FEED", feed()}});
    };
    // A capped run with the small default manifest must succeed first, so a later failure can only
    // come from the manifest.
    auto fits = run_capped();
    ASSERT_EQ(fits.exit_code, 0) << "a plain manifest must fit under the cap: " << fits.err;

    // Grows "[0" by ",0" while room for one more pair stays within FEED_MAX_BYTES; with a limit of
    // 10 it stops at "[0,0,0,0" (8 bytes, since 11 > 10) and the "]" makes 9.
    body = "[0";
    while (body.size() + 3 <= FEED_MAX_BYTES) body += ",0";
    body += "]";
    auto r = run_capped();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, head("none"));
    EXPECT_EQ(r.err, "error: The release manifest is malformed (error decoding response body)\n");
}

// The port of a server that has already gone out of scope gives a refused connection; only the
// start and end of the error are fixed, since the system's text in between varies.
TEST(ConsoleStatusUnreachable, RefusedConnection) {
    TempDir home;
    int port;
    {
        LocalServer s;
        s.start();
        port = s.port();
    }
    const std::string feed = "http://127.0.0.1:" + std::to_string(port) + "/api/releases/latest";
    auto r = run_program({test::launcher_binary(), "--status"},
                         {{"ORVANE_HOME", home.path().string()}, {"ORV_RELEASE_FEED", feed}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "data      " + home.path().string() + "\nfeed      " + feed + "\ninstalled none\n");
    EXPECT_TRUE(r.err.starts_with("error: Couldn't reach the release server (")) << r.err;
    EXPECT_TRUE(r.err.ends_with(")\n")) << r.err;
}

}  // namespace
}  // namespace orvane
