// The real launcher with its real page under Xvfb, driven by the keyboard alone, against a
// local release server that serves a build made by `zip`: a fake game (a shell script named
// orvane.exe) that leaves a marker in its working folder.
#include "fake_steam.hpp"
#include "install/sha256.hpp"
#include "window_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* FEED = "/api/releases/latest";
constexpr const char* BUILD = "/files/orvane-0.3.0.zip";

// The fake game: both streams, a marker naming its working folder, then the chosen exit code.
std::string game_script(int exit_code) {
    return "#!/bin/sh\n"
           "echo \"fake game says hello\"\n"
           "echo \"fake game complains\" >&2\n"
           "pwd -P > ran.marker\n"
           "exit " + std::to_string(exit_code) + "\n";
}

// The page's error colour (--danger, #ff6b6b).
int error_coloured_pixels_in_panel(const WindowImage& image) {
    // The information block of the bottom panel: left of the main button, above the panel's margin.
    return image.count_near(24, image.height - 150, image.width * 3 / 5, image.height - 24, 0xff, 0x6b, 0x6b, 28);
}

class WindowE2ETest : public ::testing::Test {
protected:
    // The release server offers 0.3.0 with a build whose game exits with this code.
    void serve_build(int exit_code) {
        const fs::path src = work_ / "build-src";
        write_file(src / "orvane.exe", game_script(exit_code));
        write_file(src / "data/readme.txt", "the fake game's data\n");
        const RunResult zipped = run_program({"zip", "-q", "-r", (work_ / "build.zip").string(), "."}, {}, src);
        ASSERT_EQ(zipped.exit_code, 0) << zipped.err;
        archive_ = read_file(work_ / "build.zip");
        const auto digest = sha256_file_hex(work_ / "build.zip");
        ASSERT_TRUE(digest) << digest.error();

        auto& s = server_.server();
        s.Get(FEED, [this, sha256 = *digest](const httplib::Request& req, httplib::Response& res) {
            requests_.record(req.path);
            const json manifest = {
                {"version", "0.3.0"},
                {"publishedAt", "2026-12-01T12:00:00Z"},
                {"game",
                 {{"windows-x86_64",
                   {{"file", "orvane-0.3.0.zip"},
                    {"url", server_.url(BUILD)},
                    {"size", archive_.size()},
                    {"sha256", sha256}}}}},
            };
            res.set_content(manifest.dump(), "application/json");
        });
        s.Get(BUILD, [this](const httplib::Request& req, httplib::Response& res) {
            requests_.record(req.path);
            res.set_content(archive_, "application/zip");
        });
        server_.start();
    }

    Environment env() const {
        Environment e = window_env(home_.path(), data_dir(), server_.url(FEED));
        // A stray Return on "Saves" or "Website" opens nothing on this machine.
        const char* path = std::getenv("PATH");
        e["PATH"] = (work_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin");
        return e;
    }

    // The same, with the fake Steam's home and the launcher's own file for the shortcut.
    Environment steam_env(const FakeSteam& steam) const {
        Environment e = env();
        e["HOME"] = steam.home().string();
        e["APPIMAGE"] = steam.own_file().string();
        return e;
    }

    void SetUp() override {
        write_file(work_ / "bin/xdg-open", "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/opened.log\"\n");
        fs::permissions(work_ / "bin/xdg-open", fs::perms::owner_all, fs::perm_options::add);
    }

    fs::path data_dir() const { return home_ / "fresh-data"; }  // made by the launcher

    std::string wait_window(Program& p) {
        const std::vector<std::string> found = wait_launcher_windows(p);
        return found.empty() ? std::string() : found.front();
    }

    // Presses Return on a button reached by the page's arrow-key navigation, round after round,
    // until `done` holds. Each round starts over from the main button: the first arrow key turns
    // on the page's focus navigation, and Down from anywhere ends on the main button once that is
    // enabled, since it is the lowest button. While the page is still busy the focus may rest on
    // a top-bar link instead, whose press does no harm here (a refresh, or the stand-in opener).
    template <typename F>
    bool press_until(const std::string& window, const std::vector<std::string>& route, F done) {
        return eventually([&] {
            std::vector<std::string> round{"Down", "Down"};
            round.insert(round.end(), route.begin(), route.end());
            round.push_back("Return");
            type_keys(window, round, 150);
            return eventually(done, 5s);
        });
    }

    // Presses "Add to Steam" (Up leaves the main button for the top bar, Left runs along it to
    // its first button) until every account's shortcuts.vdf holds the shortcut and Steam has had
    // at least `steam_calls` calls.
    bool press_steam_button_until_added(const std::string& window, FakeSteam& steam, std::size_t steam_calls) {
        const std::vector<std::string> to_steam_button{"Up", "Left", "Left", "Left", "Left", "Left", "Left", "Left"};
        return press_until(window, to_steam_button, [&] {
            for (const auto& account : steam.accounts())
                if (read_file(account / "config/shortcuts.vdf").find("--play") == std::string::npos) return false;
            return steam.calls().size() >= steam_calls;
        });
    }

    TempDir home_;
    TempDir work_;
    std::string archive_;
    RequestLog requests_;
    LocalServer server_;  // stopped first, before what its handlers use
};

TEST_F(WindowE2ETest, KeyboardInstallsFromTheReleaseServerThenPlaysAndShowsTheGamesExit) {
    serve_build(3);
    Program launcher({launcher_binary()}, env());
    const std::string w = wait_window(launcher);
    ASSERT_FALSE(w.empty());
    ASSERT_TRUE(eventually([&] { return requests_.count(FEED) >= 1; })) << launcher.err();

    // "Install": the build comes from the release server and is unpacked into the data folder.
    const fs::path game = data_dir() / "game/orvane.exe";
    ASSERT_TRUE(press_until(w, {}, [&] { return requests_.count(BUILD) >= 1; }))
        << "the main button never started a download; standard error:\n" << launcher.err();
    ASSERT_TRUE(eventually([&] { return fs::exists(game) && fs::exists(data_dir() / "state.json"); }))
        << launcher.err();
    EXPECT_EQ(read_file(game), game_script(3));
    EXPECT_EQ(json::parse(read_file(data_dir() / "state.json"), nullptr, false)["installedVersion"], "0.3.0");
    EXPECT_TRUE(eventually([&] { return requests_.count(FEED) >= 2; })) << "the page refreshes after the install";

    const WindowImage before = capture_window(w);
    ASSERT_GT(before.width, 0) << "the window could not be captured";
    EXPECT_LT(error_coloured_pixels_in_panel(before), 10) << "no error is shown before the game runs";

    // "Play": the game runs in the user folder, its streams in last-run.log.
    const fs::path user = data_dir() / "user";
    ASSERT_TRUE(press_until(w, {}, [&] { return fs::exists(user / "ran.marker"); }))
        << "the main button never started the game; standard error:\n" << launcher.err();
    EXPECT_TRUE(eventually([&] { return read_file(user / "ran.marker") == fs::canonical(user).string() + "\n"; }))
        << "the game's working folder: " << read_file(user / "ran.marker");
    EXPECT_TRUE(eventually([&] {
        const std::string log = read_file(user / "last-run.log");
        return log.find("fake game says hello") != std::string::npos &&
               log.find("fake game complains") != std::string::npos;
    })) << read_file(user / "last-run.log");

    // "game-exited" reaches the page: it refreshes and shows the exit code in the error colour.
    EXPECT_TRUE(eventually([&] { return requests_.count(FEED) >= 3; })) << "no refresh after the game's exit";
    int shown = 0;
    EXPECT_TRUE(eventually([&] { return (shown = error_coloured_pixels_in_panel(capture_window(w))) >= 60; }))
        << "no error-coloured line in the panel after the game closed with code 3 (" << shown << " pixels)";
    EXPECT_FALSE(launcher.wait_exit(1s)) << "the launcher stays open after the game";
    EXPECT_EQ(requests_.count(BUILD), 1) << "one download";
}

TEST_F(WindowE2ETest, PlayFlagInstallsPlaysAndEndsWithCodeZeroWhenTheGameDoes) {
    serve_build(0);
    Program launcher({launcher_binary(), "--play"}, env());
    EXPECT_EQ(launcher.wait_exit(), 0) << launcher.err();
    EXPECT_EQ(requests_.count(BUILD), 1);
    EXPECT_EQ(json::parse(read_file(data_dir() / "state.json"), nullptr, false)["installedVersion"], "0.3.0");
    EXPECT_TRUE(fs::exists(data_dir() / "user/ran.marker")) << "the game ran";
    EXPECT_NE(read_file(data_dir() / "user/last-run.log").find("fake game says hello"), std::string::npos);
}

TEST_F(WindowE2ETest, SteamButtonAsksWhileSteamRunsThenRestartsItAndAddsTheGame) {
    if (foreign_steam_running()) GTEST_SKIP() << "a process named steam already runs on this machine";
    serve_build(0);
    FakeSteam steam;
    steam.start_client();
    Program launcher({launcher_binary()}, steam_env(steam));
    const std::string w = wait_window(launcher);
    ASSERT_FALSE(w.empty());

    // The first press asks; the second closes Steam, adds the game and starts Steam.
    ASSERT_TRUE(press_steam_button_until_added(w, steam, 2))
        << "Steam calls: " << steam.calls().size() << "; standard error:\n" << launcher.err();
    EXPECT_EQ(steam.calls(), (std::vector<std::string>{"[-shutdown]", "[]"}));
    for (const auto& account : steam.accounts()) {
        const std::string vdf = read_file(account / "config/shortcuts.vdf");
        EXPECT_NE(vdf.find("Orvane"), std::string::npos) << account;
        EXPECT_NE(vdf.find(steam.own_file().string()), std::string::npos) << account;
    }
}

// The peak resident memory of a running process, in KiB (VmHWM), or -1.
long peak_memory_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Whatever stands at the log, --play starts the game at once, writes its log anew and ends.
TEST_F(WindowE2ETest, PlayMakesTheLogAnewWhateverStandsThere) {
    const fs::path user = data_dir() / "user";
    const fs::path log = user / "last-run.log";
    const fs::path outside = work_ / "outside.txt";
    const std::vector<std::pair<std::string, std::function<void()>>> plants{
        {"fifo", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }},
        {"symbolic link", [&] { fs::create_symlink(outside, log); }},
        {"hard link", [&] { fs::create_hard_link(outside, log); }},
    };
    write_file(data_dir() / "game/orvane.exe", game_script(0));  // installed; the feed is out of reach
    for (const auto& [name, plant] : plants) {
        SCOPED_TRACE(name);
        fs::remove_all(user);
        fs::create_directories(user);
        write_file(outside, "someone else's file\n");
        plant();
        Program launcher({launcher_binary(), "--play"}, window_env(home_.path(), data_dir(), "http://127.0.0.1:9/feed"));
        EXPECT_EQ(launcher.wait_exit(), 0) << launcher.report();
        EXPECT_TRUE(fs::exists(user / "ran.marker")) << "the game ran";
        EXPECT_EQ(read_file(outside), "someone else's file\n");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
        EXPECT_NE(read_file(log).find("fake game says hello"), std::string::npos);
    }
}

// A link at the backup's path that leads nowhere is no backup: it is replaced by a real one,
// never written through.
TEST_F(WindowE2ETest, SteamButtonWritesNothingThroughALinkAtTheBackup) {
    serve_build(0);
    FakeSteam steam;
    const fs::path config = steam.accounts().front() / "config";
    const std::string original("\x00shortcuts\x00\x08\x08", 13);
    write_file(config / "shortcuts.vdf", original);
    fs::create_directories(work_ / "outside");
    fs::create_symlink(work_ / "outside" / "backup", config / "shortcuts.vdf.bak");
    Program launcher({launcher_binary()}, steam_env(steam));
    const std::string w = wait_window(launcher);
    ASSERT_FALSE(w.empty());

    ASSERT_TRUE(press_steam_button_until_added(w, steam, 0)) << launcher.err();
    EXPECT_FALSE(fs::exists(work_ / "outside" / "backup"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(config / "shortcuts.vdf.bak")));
    EXPECT_EQ(read_file(config / "shortcuts.vdf.bak"), original);
}

// An oversized shortcuts.vdf is refused by its size: the page's status never reads it in.
TEST_F(WindowE2ETest, StatusLeavesAnOversizedShortcutsFileUnread) {
    serve_build(0);
    FakeSteam steam;
    const fs::path vdf = steam.accounts().front() / "config/shortcuts.vdf";
    write_file(vdf, std::string("\x00shortcuts\x00\x08\x08", 13));
    fs::resize_file(vdf, std::uintmax_t{1} << 30);  // sparse
    Program launcher({launcher_binary()}, steam_env(steam));
    ASSERT_FALSE(wait_window(launcher).empty());
    // The page's first status is answered before it asks the release server.
    ASSERT_TRUE(eventually([&] { return requests_.count(FEED) >= 1; })) << launcher.err();
    const long peak = peak_memory_kib(launcher.pid());
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak, 512L * 1024) << "peak memory of the launcher, KiB";
}

}  // namespace
}  // namespace orvane::test
