// install and update_launcher as the page calls them: a fake app handle, a real server.
#include "app/app.hpp"
#include "commands/commands.hpp"
#include "install/sha256.hpp"

#include "fake_app_handle.hpp"
#include "lock_holder.hpp"
#include "own_children.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

// Serves three files from a local server: a zipped game build, a zip with no executable at its
// top, and a shell script used as the launcher installer. ORVANE_HOME points into a temp folder,
// and publish() writes the manifest that check reads.
class InstallCommand : public testing::Test {
protected:
    void SetUp() override {
        const auto src = tmp / "src";
        test::write_file(src / "orvane.exe", "#!/bin/sh\nexit 0\n");
        // Data that does not compress, so that the download takes several progress steps.
        std::string noise(700000, '\0');
        std::uint32_t x = 12345;
        // Each byte is the top byte of a linear congruential state, so the data is the same on
        // every run.
        for (auto& c : noise) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
        test::write_file(src / "data" / "big.bin", noise);
        test::write_file(tmp / "nogame" / "readme.txt", "no executable at the top");
        fs::create_directories(tmp / "serve");
        // Zips '.' from the given folder, so the entries sit at the archive's top: orvane.exe for
        // build.zip and only readme.txt for nogame.zip.
        auto r = test::run_program({"zip", "-q", "-r", (tmp / "serve" / "build.zip").string(), "."}, {}, src);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        r = test::run_program({"zip", "-q", "-r", (tmp / "serve" / "nogame.zip").string(), "."}, {}, tmp / "nogame");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // The script writes its argument count to installer-ran, which the update test reads to
        // confirm it ran with no arguments.
        test::write_file(tmp / "serve" / "setup.sh",
                         "#!/bin/sh\necho \"$#\" > \"" + (tmp / "installer-ran").string() + "\"\n");

        server.server().Get("/api/releases/latest", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            res.status = feed_status;
            res.set_content(manifest, "application/json");
        });
        server.server().Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            // Counts every file request; tests use it to show that a refusal or a reused archive
            // made none.
            ++file_requests;
            // Holds the body until released, so that a second call can arrive meanwhile.
            while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Serves the file named by the path's captured part from the serve folder.
            res.set_content(test::read_file(tmp / "serve" / req.matches[1].str()), "application/octet-stream");
        });
        server.start();
        feed_env = std::make_unique<ScopedEnv>("ORV_RELEASE_FEED", server.url("/api/releases/latest"));
        publish("2.0");
    }

    // Size and sha256 are taken from the file on disk, so downloads are checked against the real
    // bytes.
    nlohmann::json artifact(const std::string& name) {
        const auto path = tmp / "serve" / name;
        return {{"file", "builds/" + name}, {"url", server.url("/files/" + name)},
                {"size", fs::file_size(path)}, {"sha256", *sha256_file_hex(path)}};
    }
    // Replaces the manifest under the mutex. The launcher entry with its Windows installer is
    // always included, and the game only when with_game is set.
    void publish(const std::string& version, bool with_game = true, const std::string& build = "build.zip") {
        nlohmann::json m = {{"version", version}};
        if (with_game) m["game"] = {{"windows-x86_64", artifact(build)}};
        m["launcher"] = {{"version", "0.2.0"}, {"files", {{"windows-x86_64-nsis", artifact("setup.sh")}}}};
        std::lock_guard lock(mutex);
        manifest = m.dump();
    }
    // Lists the phase of each progress event in the order the handle recorded them.
    std::vector<std::string> phases() {
        std::vector<std::string> out;
        for (const auto& [name, payload] : handle->events())
            if (name == "progress") out.push_back(nlohmann::json::parse(payload)["phase"]);
        return out;
    }

    test::TempDir tmp;
    test::LocalServer server;
    std::unique_ptr<ScopedEnv> feed_env;
    ScopedEnv home_env{"ORVANE_HOME", (tmp / "home").string()};
    App app{*build_http_client(), false};
    // A shared_ptr so a test can swap in a fresh handle and start again with no recorded events.
    std::shared_ptr<test::FakeAppHandle> handle = std::make_shared<test::FakeAppHandle>(app);
    std::mutex mutex;
    std::string manifest;
    int feed_status = 200;
    std::atomic<int> file_requests{0};
    std::atomic<bool> hold{false};
    fs::path home = tmp / "home";
};

// The phases must be one or more download steps, then one verify, then extract. The assertion of
// at least four phases requires at least two download steps.
TEST_F(InstallCommand, FreshInstallReportsDownloadVerifyExtract) {
    ASSERT_TRUE(check(*handle, app));
    // The answer is the installed version as a JSON string.
    auto r = install(*handle, app);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "\"2.0\"");
    auto p = phases();
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(p.back(), "extract");
    EXPECT_EQ(p[p.size() - 2], "verify");
    for (std::size_t i = 0; i + 2 < p.size(); ++i) EXPECT_EQ(p[i], "download");
    EXPECT_TRUE(fs::is_regular_file(home / "game" / "orvane.exe"));
    // state.json is written with two-space indentation and records the manifest's file path, not
    // the URL.
    EXPECT_EQ(test::read_file(home / "state.json"),
              "{\n  \"installedVersion\": \"2.0\",\n  \"installedFile\": \"builds/build.zip\"\n}");
    // The archive is removed after extraction, but the downloads folder remains.
    EXPECT_TRUE(fs::is_empty(home / "downloads"));
    EXPECT_FALSE(app.downloading.load());

}

TEST_F(InstallCommand, AFailedUnpackKeepsTheArchiveForTheRetry) {
    // nogame.zip downloads and verifies but has no executable at its top, so the unpack fails.
    publish("2.1", true, "nogame.zip");
    ASSERT_TRUE(check(*handle, app));
    auto failed = install(*handle, app);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(app.downloading.load());
    EXPECT_TRUE(fs::is_regular_file(home / "downloads" / "nogame.zip"));
    // The failed unpack records no installed version.
    EXPECT_FALSE(fs::exists(home / "state.json"));
    EXPECT_EQ(file_requests.load(), 1);

    // A fresh handle clears the recorded events, so phases() shows only the retry.
    handle = std::make_shared<test::FakeAppHandle>(app);
    auto again = install(*handle, app);
    EXPECT_EQ(again.error(), failed.error());
    EXPECT_EQ(file_requests.load(), 1) << "the verified archive is reused without a request";
    // The retry reports download and extract with no verify step.
    EXPECT_EQ(phases(), (std::vector<std::string>{"download", "extract"}));
}

// Each refusal happens before any request or event and leaves the download flag clear.
TEST_F(InstallCommand, RefusalsLeaveTheFlagClear) {
    auto r = install(*handle, app);
    EXPECT_EQ(r.error(), "Check for updates first");
    EXPECT_EQ(update_launcher(*handle, app).error(), "Check for updates first");
    EXPECT_FALSE(app.downloading.load());

    ASSERT_TRUE(check(*handle, app));
    // A game this app started blocks install with the same text.
    app.game_running = true;
    EXPECT_EQ(install(*handle, app).error(), "Close the game before updating it");
    app.game_running = false;
    EXPECT_FALSE(app.downloading.load());
    {
        // A game another launcher started holds the game's lock shared for as long as it runs.
        fs::create_directories(home);
        test::LockHolder other_game(home / "game.lock", test::LockHolder::Kind::Shared);
        EXPECT_EQ(install(*handle, app).error(), "Close the game before updating it");
        EXPECT_FALSE(app.downloading.load());
    }
    EXPECT_EQ(file_requests.load(), 0);

    // A release with no game makes install refuse, even after a successful check.
    publish("3.0", false);
    ASSERT_TRUE(check(*handle, app));
    EXPECT_EQ(install(*handle, app).error(), "There's no build for this platform yet");
    EXPECT_FALSE(app.downloading.load());
    EXPECT_TRUE(handle->events().empty());
}

TEST_F(InstallCommand, TwoInstallsAtOnceOneRuns) {
    ASSERT_TRUE(check(*handle, app));
    // hold keeps the first download's body pending, so the later calls arrive while the flag is
    // held.
    hold = true;
    CommandResult first;
    std::thread t([&] { first = install(*handle, app); });
    while (file_requests.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(install(*handle, app).error(), "Another download is already running");
    // update_launcher uses the same download guard, so it is refused too.
    EXPECT_EQ(update_launcher(*handle, app).error(), "Another download is already running");
    hold = false;
    t.join();
    ASSERT_TRUE(first) << first.error();
    EXPECT_FALSE(app.downloading.load());
    EXPECT_TRUE(install(*handle, app)) << "a new install is accepted afterwards";
}

// A launcher.lock held elsewhere is reported with the same text as a download running here.
// Nothing is fetched, no events are sent and no downloads folder is created.
TEST_F(InstallCommand, AnotherLauncherChangingTheDataFolderRefusesBothDownloads) {
    ASSERT_TRUE(check(*handle, app));
    fs::create_directories(home);
    {
        test::LockHolder other(home / "launcher.lock");
        EXPECT_EQ(install(*handle, app).error(), "Another download is already running");
        EXPECT_EQ(update_launcher(*handle, app).error(), "Another download is already running");
        EXPECT_FALSE(app.downloading.load());
        EXPECT_EQ(file_requests.load(), 0);
        EXPECT_TRUE(handle->events().empty());
        EXPECT_FALSE(fs::exists(home / "downloads"));
    }
    // Once the lock is released, the same install goes through.
    auto r = install(*handle, app);
    EXPECT_TRUE(r) << r.error();
}

// A command's own refusals come before the data-folder lock: another launcher holding it, or a
// data folder that can't be made, changes none of their texts, and a refused call creates
// nothing in the data folder.
TEST_F(InstallCommand, OwnRefusalsComeBeforeTheDataFolderLock) {
    using Command = CommandResult (*)(AppHandle&, App&);
    // These artifacts come from the fixture's server and files, so the releases point at real
    // downloads.
    const nlohmann::json installer = {{"windows-x86_64-nsis", artifact("setup.sh")}};
    const nlohmann::json game = {{"windows-x86_64", artifact("build.zip")}};
    struct Case {
        Command command;
        std::optional<nlohmann::json> release;  // none: no check has succeeded
        bool game_running;
        std::string error;
    };
    const std::vector<Case> cases = {
        {install, std::nullopt, false, "Check for updates first"},
        {install, nlohmann::json{{"version", "2"}, {"game", game}}, true, "Close the game before updating it"},
        {install, nlohmann::json{{"version", "2"}, {"game", nlohmann::json::object()}}, false,
         "There's no build for this platform yet"},
        {update_launcher, std::nullopt, false, "Check for updates first"},
        {update_launcher, nlohmann::json{{"version", "2"}, {"game", game}}, false, "No launcher in this release"},
        {update_launcher,
         nlohmann::json{{"version", "2"}, {"launcher", {{"version", "0.2"}, {"files", nlohmann::json::object()}}}},
         false, "No Windows installer in this release"},
    };
    // Each case uses a fresh App and handle, so no earlier check's cache or flag carries over.
    auto run = [&](const Case& c) {
        App fresh{*build_http_client(), false};
        auto h = std::make_shared<test::FakeAppHandle>(fresh);
        if (c.release) {
            {
                std::lock_guard lock(mutex);
                manifest = c.release->dump();
            }
            EXPECT_TRUE(check(*h, fresh));
        }
        fresh.game_running = c.game_running;
        auto r = c.command(*h, fresh);
        EXPECT_FALSE(fresh.downloading.load());
        // A success becomes a marker text so it can be compared with the expected errors.
        return r ? std::string("(answered)") : r.error();
    };

    for (const auto& c : cases) EXPECT_EQ(run(c), c.error) << "no data folder yet";
    EXPECT_FALSE(fs::exists(home)) << "a refused call creates neither the data folder nor the lock file";

    fs::create_directories(home);
    {
        test::LockHolder other(home / "launcher.lock");
        for (const auto& c : cases) EXPECT_EQ(run(c), c.error) << "another launcher holds the lock";
    }
    EXPECT_FALSE(fs::exists(home / "downloads"));

    // The data folder's parent is a file: it can't be made. A call that passes its own checks
    // names the folder its download would have made.
    test::write_file(tmp / "blocker", "a file");
    const auto unmakeable = tmp / "blocker" / "home";
    ScopedEnv elsewhere("ORVANE_HOME", unmakeable.string());
    for (const auto& c : cases) EXPECT_EQ(run(c), c.error) << "the data folder can't be made";
    const std::string cant_create =
        "Couldn't create " + (unmakeable / "downloads").string() + ": Not a directory (os error 20)";
    publish("2.0");
    // A release with both a game and an installer passes every own check, so the error is the
    // failure to create downloads in the unmakeable folder.
    EXPECT_EQ(run({install, nlohmann::json::parse(manifest), false, ""}), cant_create);
    EXPECT_EQ(run({update_launcher, nlohmann::json::parse(manifest), false, ""}), cant_create);
    // Neither call got as far as a request.
    EXPECT_EQ(file_requests.load(), 0);
}

// The 500 makes check fail, yet install still uses the manifest cached by the first check.
TEST_F(InstallCommand, AFailedCheckKeepsTheManifestForInstall) {
    ASSERT_TRUE(check(*handle, app));
    {
        std::lock_guard lock(mutex);
        feed_status = 500;
    }
    EXPECT_FALSE(check(*handle, app));
    auto r = install(*handle, app);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "\"2.0\"");
}

TEST_F(InstallCommand, UpdateLauncherStartsTheVerifiedInstallerAndExits) {
    ASSERT_TRUE(check(*handle, app));
    const test::NewChildren installer;
    auto r = update_launcher(*handle, app);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "null");
    // After starting the installer, update_launcher asks the handle to exit with code 0.
    EXPECT_EQ(handle->exit_codes(), std::vector<int>{0});
    EXPECT_FALSE(app.downloading.load());
    // The installer runs on by itself as this process's child: once it has ended, its line is written.
    ASSERT_TRUE(installer.wait_ended()) << "the installer still runs";
    EXPECT_EQ(test::read_file(tmp / "installer-ran"), "0\n") << "no arguments";
    EXPECT_TRUE(fs::is_regular_file(home / "downloads" / "setup.sh")) << "the installer stays";
    // Only download and verify appear: the installer is started, not extracted.
    EXPECT_EQ(phases(), (std::vector<std::string>{"download", "verify"}));
}

TEST_F(InstallCommand, UpdateLauncherWithoutAnInstaller) {
    struct Case { nlohmann::json launcher; const char* error; };
    // A missing launcher, one with no files, and one whose installer key differs only in case each
    // refuse before any download.
    for (const auto& c : {Case{nullptr, "No launcher in this release"},
                          Case{{{"version", "0.2"}}, "No Windows installer in this release"},
                          Case{{{"version", "0.2"}, {"files", {{"Windows-x86_64-NSIS", artifact("setup.sh")}}}},
                               "No Windows installer in this release"}}) {
        nlohmann::json m = {{"version", "1"}, {"launcher", c.launcher}};
        {
            std::lock_guard lock(mutex);
            manifest = m.dump();
        }
        ASSERT_TRUE(check(*handle, app));
        EXPECT_EQ(update_launcher(*handle, app).error(), c.error);
        EXPECT_FALSE(app.downloading.load());
    }
    EXPECT_EQ(file_requests.load(), 0);
    EXPECT_TRUE(handle->exit_codes().empty());
}

TEST_F(InstallCommand, UpdateLauncherStartFailureKeepsTheInstallerForTheRetry) {
    // The installer's interpreter path does not exist, so starting it fails after the download has
    // been verified.
    test::write_file(tmp / "serve" / "setup.sh", "#!/nonexistent/shell\n");
    publish("2.0");
    ASSERT_TRUE(check(*handle, app));
    auto r = update_launcher(*handle, app);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Couldn't start the installer: No such file or directory (os error 2)");
    // No exit is requested when the start fails.
    EXPECT_TRUE(handle->exit_codes().empty());
    const int before = file_requests.load();
    // The retry fails again but uses the kept file without a new request.
    EXPECT_FALSE(update_launcher(*handle, app));
    EXPECT_EQ(file_requests.load(), before) << "the verified installer is reused";
}

}  // namespace
}  // namespace orvane
