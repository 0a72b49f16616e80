/*
 * Tests how the release feed URL comes from ORV_RELEASE_FEED or a built-in default, how the site
 * URL is cut from it, and how fetch_latest_release fetches and parses the manifest. A local
 * httplib server in FeedServer serves the feed, redirect chains and chosen statuses.
 * ScriptedServer plays timed pieces of bytes to test the stall limits, which ORVANE_TEST_STALL_MS
 * shortens. Each fetch sets the variable before the client is built, and the outcome is compared
 * as the version or the exact error text.
 */
#include "release/feed.hpp"

#include "scripted_server.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fmt/format.h>
#include <mutex>

namespace orvane {
namespace {

using test::LocalServer;
using test::ScopedEnv;

// With the variable unset the default is used and is https. It must equal the site URL plus
// /api/releases/latest, so the site is derived from the feed.
TEST(ReleaseFeedUrl, BuiltInWhenUnset) {
    ScopedEnv feed("ORV_RELEASE_FEED", std::nullopt);
    EXPECT_EQ(release_feed_url(), DEFAULT_RELEASE_FEED);
    EXPECT_TRUE(release_feed_url().starts_with("https://"));
    EXPECT_EQ(site_url() + "/api/releases/latest", release_feed_url());
}

TEST(ReleaseFeedUrl, SiteUrlCutsAtFirstApi) {
    struct Case { std::string feed, site; };
    for (const auto& c : {Case{"http://h/static/latest.json", "http://h/static/latest.json"},
                          Case{"http://h/x/api/y/api/z", "http://h/x"},
                          Case{"/api/releases/latest", ""},
                          Case{"http://h/API/releases", "http://h/API/releases"},
                          Case{"", ""}}) {
        ScopedEnv feed("ORV_RELEASE_FEED", c.feed);
        EXPECT_EQ(release_feed_url(), c.feed);
        EXPECT_EQ(site_url(), c.site) << c.feed;
    }
}

// The feed handler records each request's headers under mutex and counts requests. It answers with
// the status and body fields, which it reads at request time, so a test can change them between
// fetches.
class FeedServer : public testing::Test {
protected:
    void SetUp() override {
        server.server().Get("/api/releases/latest", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                last_headers = req.headers;
            }
            ++requests;
            res.status = status;
            res.set_content(body, "application/json");
        });
        server.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/api/releases/latest");
        });
        // /hops/N: N redirects before the feed.
        server.server().Get(R"(/hops/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            // For example, /hops/2 redirects to /hops/1, then to /hops/0, then to the feed: N plus
            // one redirects in all.
            const int n = std::stoi(req.matches[1].str());
            res.set_redirect(n == 0 ? "/api/releases/latest" : "/hops/" + std::to_string(n - 1));
        });
        // /answer/STATUS/empty: that status, an empty Location and a manifest as its body;
        // /answer/STATUS/feed: that status pointing at the feed, without a body.
        server.server().Get(R"(/answer/(\d+)/(empty|feed))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1].str());
            const bool empty = req.matches[2].str() == "empty";
            // The empty Location is what leaves a redirect status without a target.
            res.set_header("Location", empty ? "" : "/api/releases/latest");
            if (empty) res.set_content(R"({"version":"9.9.9"})", "application/json");
        });
        server.start();
    }

    // Points ORV_RELEASE_FEED at this server's path only while a new client is built and the fetch
    // runs.
    std::expected<Manifest, std::string> fetch(const std::string& path = "/api/releases/latest") {
        ScopedEnv feed("ORV_RELEASE_FEED", server.url(path));
        auto client = build_http_client();
        EXPECT_TRUE(client);
        return fetch_latest_release(*client);
    }

    LocalServer server;
    std::mutex mutex;
    httplib::Headers last_headers;
    std::atomic<int> requests{0};
    int status = 200;
    std::string body = R"({"version":"1.4.0"})";
};

TEST_F(FeedServer, FetchesManifestWithTheLaunchersHeaders) {
    auto m = fetch();
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version, "1.4.0");
    std::lock_guard lock(mutex);
    auto header = [&](const char* name) {
        auto it = last_headers.find(name);
        return it == last_headers.end() ? std::string("<none>") : it->second;
    };
    EXPECT_EQ(header("User-Agent"), "orvane-launcher/0.1.0");
    EXPECT_EQ(header("Accept"), "*/*");
    EXPECT_EQ(header("Cache-Control"), "no-cache");
}

// Two fetches must make two requests: the second is not answered from a cache.
TEST_F(FeedServer, EveryFetchReachesTheServer) {
    ASSERT_TRUE(fetch());
    ASSERT_TRUE(fetch());
    EXPECT_EQ(requests.load(), 2);
}

TEST_F(FeedServer, FollowsRedirects) {
    auto m = fetch("/moved");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version, "1.4.0");
}

// Ten redirects are followed, and no more: a loop ends.
TEST_F(FeedServer, TenRedirectsAtMost) {
    // /hops/9 makes ten redirects and succeeds. /hops/10 makes eleven, and the error names
    // /hops/0, the URL whose redirect was one too many.
    auto ten = fetch("/hops/9");
    EXPECT_EQ(ten ? ten->version : ten.error(), "1.4.0");
    auto eleven = fetch("/hops/10");
    EXPECT_EQ(eleven ? eleven->version : eleven.error(),
              fmt::format("Couldn't reach the release server (error following redirect for url ({}): Maximum (10) "
                          "redirects followed)",
                          server.url("/hops/0")));
}

// A 404 has its own message even with a valid body. Other failing statuses give their code and
// reason, or "<unknown status code>". A 204, and a 200 whose body is not a manifest with a
// version, count as malformed.
TEST_F(FeedServer, StatusAndBodyFailures) {
    struct Case { int status; std::string body; std::string message; };
    const std::string malformed = "The release manifest is malformed (error decoding response body)";
    for (const auto& c : {
             Case{404, R"({"version":"1"})", "No release has been published yet"},
             Case{500, "", "The release server answered 500 Internal Server Error"},
             Case{304, "", "The release server answered 304 Not Modified"},
             Case{599, "", "The release server answered 599 <unknown status code>"},
             Case{418, "", "The release server answered 418 I'm a teapot"},
             Case{200, "", malformed},
             Case{200, "not json", malformed},
             Case{200, R"({"commit":"abc"})", malformed},
             Case{204, "", malformed},
         }) {
        status = c.status;
        body = c.body;
        auto m = fetch();
        ASSERT_FALSE(m) << c.status;
        EXPECT_EQ(m.error(), c.message) << c.status;
    }
}

// Only 301, 302, 303, 307 and 308 with a target redirect; every other status is the answer with
// its own status, a Location or not, and a redirect without a target is the answer as well.
TEST_F(FeedServer, OnlyTheRedirectStatusesAreFollowed) {
    struct Case { std::string path; std::string outcome; };
    for (const auto& c : {
             // The /empty answers carry a valid manifest, so a redirect status without a target is
             // reported as that status and its body is not parsed.
             Case{"/answer/301/empty", "The release server answered 301 Moved Permanently"},
             Case{"/answer/302/empty", "The release server answered 302 Found"},
             Case{"/answer/308/empty", "The release server answered 308 Permanent Redirect"},
             Case{"/answer/301/feed", "1.4.0"},
             Case{"/answer/302/feed", "1.4.0"},
             Case{"/answer/303/feed", "1.4.0"},
             Case{"/answer/307/feed", "1.4.0"},
             Case{"/answer/308/feed", "1.4.0"},
             Case{"/answer/300/feed", "The release server answered 300 Multiple Choices"},
             Case{"/answer/304/feed", "The release server answered 304 Not Modified"},
             Case{"/answer/305/feed", "The release server answered 305 Use Proxy"},
             Case{"/answer/306/feed", "The release server answered 306 <unknown status code>"},
             Case{"/answer/399/feed", "The release server answered 399 <unknown status code>"},
         }) {
        auto m = fetch(c.path);
        EXPECT_EQ(m ? m->version : m.error(), c.outcome) << c.path;
    }
}

TEST_F(FeedServer, ABodyPastTheLimitIsRefusedUnread) {
    const std::string manifest = R"({"version":"1.4.0"})";
    // A body of exactly FEED_MAX_BYTES, the manifest padded with spaces, still parses. One byte
    // more is reported as a malformed body, not as a network error.
    body = manifest + std::string(FEED_MAX_BYTES - manifest.size(), ' ');
    auto at_limit = fetch();
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(at_limit->version, "1.4.0");
    body += ' ';
    auto past = fetch();
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), "The release manifest is malformed (error decoding response body)");
}

// A server that goes silent is given up once nothing at all has arrived for the stall limit:
// before the head as a server out of reach, in the body as a body cut short. So is one whose
// head is not complete within the limit, however it keeps the head from ending, and one whose
// trailer lines go on after the body. One that answers slowly but keeps sending the body is
// waited for, however long it takes.
TEST(Feed, ASilentServerIsGivenUpAndASlowOneWaitedFor) {
    using Piece = test::ScriptedServer::Piece;
    using test::ScriptedServer;
    using std::chrono::milliseconds;
    // A 1500 ms limit keeps each case short; the error texts below quote that number.
    ScopedEnv limit("ORVANE_TEST_STALL_MS", "1500");
    const std::string manifest = R"({"version":"1.4.0"})";
    const auto head = ScriptedServer::head(manifest.size());
    // The 19-byte manifest goes in seven three-byte pieces after the head, each 300 ms apart. That
    // is 2.4 s in all, past the limit, yet no gap exceeds 300 ms.
    std::vector<Piece> slow{{milliseconds(300), head}};
    for (std::size_t at = 0; at < manifest.size(); at += 3)
        slow.push_back({milliseconds(300), manifest.substr(at, 3)});
    const std::string processing = "HTTP/1.1 102 Processing\r\n\r\n";
    auto line_by_line = ScriptedServer::repeated(milliseconds(750), "X-Wait: 1\r\n", 20);
    line_by_line.insert(line_by_line.begin(), Piece{milliseconds(0), "HTTP/1.1 200 OK\r\n"});
    // Two interim 102 heads and then the answer take 900 ms, within the head limit.
    auto interim_then_answer = ScriptedServer::repeated(milliseconds(300), processing, 2);
    interim_then_answer.push_back({milliseconds(300), head + manifest});
    // Trailer lines are header lines too: the body has ended, they keep nothing moving.
    auto trailers = ScriptedServer::repeated(milliseconds(750), "X-Wait: 1\r\n", 20);
    // The chunked body ends with its 0 chunk; then trailer lines trickle in without end.
    trailers.insert(trailers.begin(),
                    Piece{milliseconds(0), fmt::format("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                       "{:x}\r\n{}\r\n0\r\n",
                                                       manifest.size(), manifest)});
    // An endless script outlasts any client that waits for it to end.
    struct Case { std::string name; std::vector<Piece> script; std::string outcome; bool endless = false; };
    const std::string malformed = "The release manifest is malformed (error decoding response body)";
    const std::string silent = "Couldn't reach the release server (error sending request for url ({}): Nothing "
                               "arrived for 1500 milliseconds)";
    const std::string head_late = "Couldn't reach the release server (error sending request for url ({}): The "
                                  "response head was not complete within 1500 milliseconds)";
    for (const auto& c : {
             Case{"no answer", {}, silent},
             Case{"only the head", {{milliseconds(0), head}}, malformed},
             Case{"half the body", {{milliseconds(0), head + manifest.substr(0, 9)}}, malformed},
             Case{"slow but moving", slow, "1.4.0"},
             Case{"interim heads without end", ScriptedServer::repeated(milliseconds(375), processing, 40), head_late,
                  true},
             Case{"one head line at a time", line_by_line, head_late, true},
             Case{"interim heads, then the answer in time", interim_then_answer, "1.4.0"},
             Case{"trailer lines without end", trailers, malformed, true},
         }) {
        SCOPED_TRACE(c.name);
        // let_go must be 0, so the client ends each exchange before the server's 30 s. played_out
        // is 1 when the script ran to its end and 0 for endless scripts.
        test::ScriptedServer server(c.script, std::chrono::seconds(30));
        const auto url = server.url("/api/releases/latest");
        ScopedEnv feed("ORV_RELEASE_FEED", url);
        auto client = build_http_client();
        auto m = fetch_latest_release(*client);
        // The outcome is a runtime string, so fmt::runtime is needed; {} takes the requested URL.
        EXPECT_EQ(m ? m->version : m.error(), fmt::format(fmt::runtime(c.outcome), url));
        EXPECT_EQ(server.let_go(), 0) << "the server had to end the silence";
        EXPECT_EQ(server.played_out(), c.endless ? 0 : 1);
    }
    // Connecting counts: a connection that is never taken up is given up just the same.
    test::FullListener full;
    ScopedEnv feed("ORV_RELEASE_FEED", full.url("/api/releases/latest"));
    auto client = build_http_client();
    auto m = fetch_latest_release(*client);
    EXPECT_EQ(m ? m->version : m.error(), fmt::format(fmt::runtime(silent), full.url("/api/releases/latest")));
}

// Each request of a redirect chain has the whole limit for its own head: two heads that each
// take most of it are answered, and a hop whose head never ends is given up by its own URL.
TEST(Feed, EachRedirectHopHasTheLimitForItsHead) {
    using Piece = test::ScriptedServer::Piece;
    using test::ScriptedServer;
    using std::chrono::milliseconds;
    ScopedEnv limit("ORVANE_TEST_STALL_MS", "1500");
    const std::string manifest = R"({"version":"1.4.0"})";
    auto slow_head = [](std::string first_line, std::string rest) {
        auto script = ScriptedServer::repeated(milliseconds(300), "X-Wait: 1\r\n", 3);
        script.insert(script.begin(), Piece{milliseconds(0), std::move(first_line)});
        script.push_back({milliseconds(0), std::move(rest)});
        return script;
    };
    ScriptedServer answer(slow_head("HTTP/1.1 200 OK\r\n", "Content-Length: " + std::to_string(manifest.size()) +
                                                                "\r\n\r\n" + manifest),
                          std::chrono::seconds(30));
    // Interim heads without end: this hop fails, and the error names endless's URL, not the
    // redirect's.
    ScriptedServer endless(ScriptedServer::repeated(milliseconds(375), "HTTP/1.1 102 Processing\r\n\r\n", 40),
                           std::chrono::seconds(30));
    struct Case { std::string target; std::string outcome; };
    for (const auto& c : {
             Case{answer.url("/feed"), "1.4.0"},
             Case{endless.url("/feed"), "Couldn't reach the release server (error sending request for url (" +
                                            endless.url("/feed") +
                                            "): The response head was not complete within 1500 milliseconds)"},
         }) {
        SCOPED_TRACE(c.target);
        ScriptedServer redirect(slow_head("HTTP/1.1 302 Found\r\n", "Location: " + c.target + "\r\n\r\n"),
                                std::chrono::seconds(30));
        ScopedEnv feed("ORV_RELEASE_FEED", redirect.url("/api/releases/latest"));
        auto client = build_http_client();
        auto m = fetch_latest_release(*client);
        EXPECT_EQ(m ? m->version : m.error(), c.outcome);
    }
}

TEST(Feed, UnreachableServer) {
    // Bind and close a port so that nothing listens on it.
    int port;
    {
        LocalServer s;
        s.start();
        port = s.port();
    }
    ScopedEnv feed("ORV_RELEASE_FEED", "http://127.0.0.1:" + std::to_string(port) + "/api/releases/latest");
    auto client = build_http_client();
    auto m = fetch_latest_release(*client);
    ASSERT_FALSE(m);
    // The rest of the error text depends on the system, so only its prefix and closing parenthesis
    // are checked.
    EXPECT_TRUE(m.error().starts_with("Couldn't reach the release server (")) << m.error();
    EXPECT_TRUE(m.error().ends_with(")"));
}

TEST(Feed, RefusesUrlsThatAreNotHttp) {
    // An empty URL, a file URL and text that is not a URL all fail with the same prefix as a
    // network error.
    for (const char* url : {"", "file:///etc/passwd", "not a url"}) {
        ScopedEnv feed("ORV_RELEASE_FEED", url);
        auto client = build_http_client();
        auto m = fetch_latest_release(*client);
        ASSERT_FALSE(m) << url;
        EXPECT_TRUE(m.error().starts_with("Couldn't reach the release server (")) << m.error();
    }
}

// A 302 to a file URL is not followed: the fetch fails with the unreachable prefix.
TEST(Feed, RedirectToFileIsRefused) {
    LocalServer s;
    s.server().Get("/api/x", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "file:///etc/hostname");
    });
    s.start();
    ScopedEnv feed("ORV_RELEASE_FEED", s.url("/api/x"));
    auto client = build_http_client();
    auto m = fetch_latest_release(*client);
    ASSERT_FALSE(m);
    EXPECT_TRUE(m.error().starts_with("Couldn't reach the release server (")) << m.error();
}

}  // namespace
}  // namespace orvane
