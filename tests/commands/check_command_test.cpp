/*
 * Runs the check command against a local release server whose status and body each test sets
 * through serve(). The fixture points ORVANE_HOME at a temp folder and the release feed variable
 * at the server, then calls check with a fake app handle. The tests read the JSON answer and
 * whether latest_release_or_error still holds a cached manifest.
 */
#include "app/app.hpp"
#include "commands/commands.hpp"
#include "commands/latest_release.hpp"

#include "fake_app_handle.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvane {
namespace {

using test::ScopedEnv;

class CheckCommand : public testing::Test {
protected:
    void SetUp() override {
        server.server().Get("/api/releases/latest", [this](const httplib::Request&, httplib::Response& res) {
            // The handler runs on a server thread, so the mutex keeps status and body from being
            // read while serve() changes them.
            std::lock_guard lock(mutex);
            res.status = status;
            res.set_content(body, "application/json");
        });
        server.start();
    }
    void serve(int s, std::string b) {
        std::lock_guard lock(mutex);
        status = s;
        body = std::move(b);
    }
    // Writes a game executable and, when a version is given, a state.json naming that version as
    // installed.
    void install_game(const char* version) {
        test::write_file(home / "game" / "orvane.exe", "#!/bin/sh\n");
        if (version)
            test::write_file(home / "state.json",
                             std::string(R"({"installedVersion":")") + version + R"(","installedFile":"g.zip"})");
    }

    test::TempDir home;
    test::LocalServer server;
    ScopedEnv home_env{"ORVANE_HOME", home.path().string()};
    std::unique_ptr<ScopedEnv> feed_env;
    App app{*build_http_client(), false};
    test::FakeAppHandle handle{app};
    std::mutex mutex;
    int status = 200;
    std::string body;

    CommandResult run() {
        // The feed variable is set only on the first run, so a test that set it earlier keeps its
        // own.
        if (!feed_env) feed_env = std::make_unique<ScopedEnv>("ORV_RELEASE_FEED", server.url("/api/releases/latest"));
        return check(handle, app);
    }
};

// Has a build under windows-x86_64, the key check looks for, as NoBuildForThisPlatform shows. The
// size is above 32 bits, so downloadSize must not be truncated.
const char* kWithGame = R"({"version":"1.5","publishedAt":"2026-12-01","game":{"windows-x86_64":{"file":"g.zip","url":"http://x/g.zip","size":123456789012,"sha256":"ab"}}})";

TEST_F(CheckCommand, AnswersInKeyOrderAndCachesTheManifest) {
    serve(200, kWithGame);
    auto r = run();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, R"({"latestVersion":"1.5","publishedAt":"2026-12-01","downloadSize":123456789012,)"
                  R"("gameAvailable":true,"updateAvailable":true,"launcherUpdate":null})");
    auto cached = latest_release_or_error(app);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->version, "1.5");
}

TEST_F(CheckCommand, UpdateAvailableRules) {
    serve(200, kWithGame);
    struct Case { const char* installed; bool executable; bool update; };
    // The same version needs no update only when the game's executable exists. No installed
    // version or an older one needs an update, a newer one does not, and v1.5.0 counts as equal to
    // 1.5.
    for (const auto& c : {Case{"1.5", true, false}, Case{"1.5", false, true}, Case{nullptr, true, true},
                          Case{"1.6", true, false}, Case{"1.4", true, true}, Case{"v1.5.0", true, false}}) {
        std::filesystem::remove_all(home / "game");
        std::filesystem::remove(home / "state.json");
        if (c.executable) install_game(c.installed);
        else if (c.installed)
            test::write_file(home / "state.json", std::string(R"({"installedVersion":")") + c.installed + "\"}");
        auto r = run();
        ASSERT_TRUE(r) << r.error();
        auto j = nlohmann::json::parse(*r);
        EXPECT_EQ(j["updateAvailable"], c.update) << (c.installed ? c.installed : "none") << " exe=" << c.executable;
    }
}

TEST_F(CheckCommand, NoBuildForThisPlatform) {
    serve(200, R"({"version":"2.0","game":{"linux-x86_64":{"file":"g","url":"u","size":1,"sha256":"s"}}})");
    auto r = run();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, R"({"latestVersion":"2.0","publishedAt":null,"downloadSize":null,)"
                  R"("gameAvailable":false,"updateAvailable":false,"launcherUpdate":null})");
    EXPECT_TRUE(latest_release_or_error(app)) << "still cached";
}

TEST_F(CheckCommand, LauncherUpdateOnlyWhenNewer) {
    struct Case { const char* version; const char* expected; };
    // Only a launcher version above the build's own 0.1.711 is reported; 0.2 counts as newer even
    // with two parts.
    for (const auto& c : {Case{"0.1.711", "null"}, Case{"0.1.700", "null"}, Case{"0.1.712", "\"0.1.712\""},
                          Case{"0.2", "\"0.2\""}}) {
        serve(200, std::string(R"({"version":"1","launcher":{"version":")") + c.version + "\"}}");
        auto r = run();
        ASSERT_TRUE(r) << r.error();
        EXPECT_TRUE(r->ends_with(std::string("\"launcherUpdate\":") + c.expected + "}")) << *r;
    }
}

TEST_F(CheckCommand, FailureKeepsTheEarlierManifest) {
    serve(200, kWithGame);
    ASSERT_TRUE(run());
    // A 500 fails the check, but the manifest cached by the first call stays.
    serve(500, "");
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The release server answered 500 Internal Server Error");
    auto cached = latest_release_or_error(app);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->version, "1.5");
}

TEST_F(CheckCommand, FailureBeforeAnySuccessCachesNothing) {
    // An empty object is not a valid manifest, and with no earlier success nothing gets cached.
    serve(200, "{}");
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The release manifest is malformed (error decoding response body)");
    EXPECT_FALSE(latest_release_or_error(app));
}

TEST_F(CheckCommand, OverlappingChecksBothAnswer) {
    serve(200, kWithGame);
    feed_env = std::make_unique<ScopedEnv>("ORV_RELEASE_FEED", server.url("/api/releases/latest"));
    CommandResult a, b;
    // Both checks run at once on the same app; each must answer and the cache must end up set.
    std::thread t1([&] { a = check(handle, app); });
    std::thread t2([&] { b = check(handle, app); });
    t1.join();
    t2.join();
    EXPECT_TRUE(a);
    EXPECT_TRUE(b);
    EXPECT_TRUE(latest_release_or_error(app));
}

}  // namespace
}  // namespace orvane
