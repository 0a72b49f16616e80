// The real window under Xvfb: the launcher binary, and the same start-up built with the
// fixture page, whose script reports every outcome as a "PROBE name json" console line.
#include "window_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The fixture page's reports, by name; a later report of the same name wins.
std::map<std::string, json> probes(const std::string& text) {
    std::map<std::string, json> out;
    std::istringstream in(text);
    const std::string marker = "CONSOLE LOG PROBE ";
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(marker);
        if (at == std::string::npos) continue;
        const std::string rest = line.substr(at + marker.size());
        const auto space = rest.find(' ');
        out[rest.substr(0, space)] = json::parse(rest.substr(space + 1), nullptr, false);
    }
    return out;
}

// A progress report as the fixture page writes it down.
std::string fmt_report(const std::string& phase, std::size_t done) { return phase + " " + std::to_string(done); }

// Moves a folder aside for the life of the value.
class MovedAside {
public:
    explicit MovedAside(fs::path p) : path_(std::move(p)), aside_(path_.string() + ".aside") {
        fs::rename(path_, aside_);
    }
    ~MovedAside() {
        std::error_code ec;
        fs::rename(aside_, path_, ec);
    }

private:
    fs::path path_;
    fs::path aside_;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.server().Get("/api/releases/latest", [this](const httplib::Request& req, httplib::Response& res) {
            requests_.record(req.path);
            const json manifest = {
                {"version", "0.2.0"},
                {"publishedAt", "2026-01-02T03:04:05Z"},
                {"game",
                 {{"windows-x86_64",
                   {{"file", "orvane-0.2.0.zip"},
                    {"url", server_.url("/files/orvane-0.2.0.zip")},
                    {"size", 1234},
                    {"sha256", std::string(64, 'a')}}}}},
            };
            res.set_content(manifest.dump(), "application/json");
        });
        // A page of another address, which the window must never show.
        server_.server().Get("/remote.html", [this](const httplib::Request& req, httplib::Response& res) {
            requests_.record(req.path);
            res.set_content("<!doctype html><p>another page</p>", "text/html");
        });
        server_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            requests_.record(req.path);
            res.status = 404;
        });
        server_.start();
    }

    Environment env() const {
        return window_env(home_.path(), home_ / "data", server_.url("/api/releases/latest"));
    }

    // Waits for the fixture page's report of this name.
    json wait_probe(Program& p, const std::string& name, std::chrono::seconds limit = LONG_WAIT) {
        json found;
        bool seen = false;
        const auto look = [&] {
            auto all = probes(p.err());
            if (all.contains(name)) {
                found = all[name];
                seen = true;
            }
            return seen;
        };
        // Once the program has ended, one last look takes in what it wrote before.
        eventually([&] { return look() || p.ended(); }, limit);
        look();
        EXPECT_TRUE(seen) << "no report " << name << "; " << p.report();
        return found;
    }

    std::string wait_window(Program& p) {
        const std::vector<std::string> found = wait_launcher_windows(p);
        EXPECT_EQ(found.size(), 1u) << "one window";
        return found.empty() ? std::string() : found.front();
    }

    TempDir home_;
    RequestLog requests_;
    LocalServer server_;  // stopped first, before what its handlers use
};

TEST_F(WindowTest, LauncherOpensOneCentredFocusedWindowOfTheGivenSize) {
    Program launcher({launcher_binary()}, env());
    const std::string w = wait_window(launcher);
    ASSERT_FALSE(w.empty());
    const std::string info = x({"xwininfo", "-id", w});
    const std::string root = x({"xwininfo", "-root"});
    EXPECT_EQ(xwininfo_value(info, "Width"), 1000) << info;
    EXPECT_EQ(xwininfo_value(info, "Height"), 620) << info;
    EXPECT_EQ(xwininfo_value(info, "Absolute upper-left X"), (xwininfo_value(root, "Width") - 1000) / 2);
    EXPECT_EQ(xwininfo_value(info, "Absolute upper-left Y"), (xwininfo_value(root, "Height") - 620) / 2);

    const std::string hints = x({"xprop", "-id", w, "WM_NORMAL_HINTS", "_NET_WM_NAME", "WM_CLASS"});
    EXPECT_NE(hints.find("program specified minimum size: 820 by 520"), std::string::npos) << hints;
    EXPECT_EQ(hints.find("maximum size"), std::string::npos) << "resizable without a limit: " << hints;
    EXPECT_NE(hints.find("_NET_WM_NAME(UTF8_STRING) = \"Orvane\""), std::string::npos) << hints;
    EXPECT_NE(hints.find("\"orvane-launcher\""), std::string::npos) << hints;
    const std::string icon = x({"xprop", "-len", "1000000", "-id", w, "_NET_WM_ICON"});
    for (const char* size : {"Icon (32 x 32)", "Icon (64 x 64)", "Icon (128 x 128)", "Icon (256 x 256)"})
        EXPECT_NE(icon.find(size), std::string::npos) << size;
    EXPECT_TRUE(eventually([&] { return words(x({"xdotool", "getwindowfocus"})) == std::vector<std::string>{w}; }))
        << "the window has the keyboard focus";
    EXPECT_FALSE(launcher.wait_exit(1s)) << "the window stays open";
}

TEST_F(WindowTest, LaunchersPageRunsStatusThenCheckThroughTheBridge) {
    Program launcher({launcher_binary()}, env());
    EXPECT_TRUE(eventually([&] { return requests_.count("/api/releases/latest") >= 1; }))
        << "the release server saw no request; standard error:\n" << launcher.err();
}

TEST_F(WindowTest, PageComesFromInsideAndReachesTheLauncherOnlyAsAllowed) {
    std::optional<Program> launcher;
    {
        // The page's files are away from the disk while the program starts and loads them.
        MovedAside away(ORVANE_FIXTURE_STAGE);
        launcher.emplace(std::vector<std::string>{ORVANE_FIXTURE_BIN}, env());
        wait_probe(*launcher, "done");
    }
    const auto p = probes(launcher->err());
    ASSERT_FALSE(p.contains("failed")) << p.at("failed");

    EXPECT_EQ(p.at("bridge"), json::parse(R"({"atLoad":"object","keys":["currentWindow","invoke","listen"]})"));
    EXPECT_EQ(p.at("page")["charset"], "UTF-8");
    EXPECT_EQ(p.at("page")["text"], "Orvane — fixture ✓");
    EXPECT_EQ(p.at("page")["origin"], "orvane://localhost");

    // status, then check against the release server, then two checks at once.
    const json status = p.at("status");
    ASSERT_TRUE(status.contains("ok")) << status;
    EXPECT_EQ(status["ok"]["launcherVersion"], "0.1.711");
    EXPECT_EQ(status["ok"]["autoplay"], false);
    const json check = p.at("check");
    ASSERT_TRUE(check.contains("ok")) << check;
    EXPECT_EQ(check["ok"]["latestVersion"], "0.2.0");
    EXPECT_EQ(check["ok"]["downloadSize"], 1234);
    ASSERT_EQ(p.at("two-checks").size(), 2u);
    for (const auto& answer : p.at("two-checks")) EXPECT_EQ(answer["ok"], check["ok"]);
    EXPECT_EQ(requests_.count("/api/releases/latest"), 3);
    // The answers reach the page with their keys in the order the commands wrote them.
    EXPECT_EQ(p.at("key-order"), json::parse(R"({
        "status": ["launcherVersion", "platform", "installedVersion", "gameInstalled", "gameRunning", "dataDir",
                   "siteUrl", "installKind", "steamDeck", "autoplay", "steam"],
        "steam": ["available", "added"],
        "check": ["latestVersion", "publishedAt", "downloadSize", "gameAvailable", "updateAvailable",
                  "launcherUpdate"]})"));

    const json errors = p.at("errors");
    const std::map<std::string, std::string> expected = {
        {"Status", "Command Status not found"},
        {"spaced", "Command  status not found"},
        {"open_path-missing", "invalid args `which` for command `open_path`: command open_path missing required key which"},
        {"open_path-number", "invalid args `which` for command `open_path`: invalid type: integer `1`, expected a string"},
        {"open_path-null", "invalid args `which` for command `open_path`: invalid type: null, expected a string"},
        {"open_site-missing", "invalid args `page` for command `open_site`: command open_site missing required key page"},
        {"add_to_steam-text",
         "invalid args `restart` for command `add_to_steam`: invalid type: string \"true\", expected a boolean"},
        {"maximize", "plugin:window|maximize not allowed on window \"main\""},
        {"set_title", "plugin:window|set_title not allowed on window \"main\""},
        {"start_dragging", "plugin:window|start_dragging not allowed on window \"main\""},
        {"title", "plugin:window|title is allowed but not supported by this launcher"},
        {"unknown-plugin", "plugin:nothing|here not allowed on window \"main\""},
        {"listen-bad-name",
         "invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, "
         "`:` and `_`."},
    };
    for (const auto& [name, text] : expected) EXPECT_EQ(errors[name], json({{"error", text}})) << name;

    const json window = p.at("window");
    EXPECT_EQ(window["isFullscreen"], json({{"ok", false}}));
    EXPECT_EQ(window["setFocus"], json({{"ok", nullptr}}));
    EXPECT_EQ(window["unlisten"], json({{"ok", nullptr}}));
    EXPECT_EQ(window["badFullscreen"]["error"],
              "invalid args `value` for command `set_fullscreen`: invalid type: string \"yes\", expected a boolean");

    // A frame inside the page, with a document of its own, has no bridge, and the script message
    // channel refuses it; a frame with an inline document does not even load.
    EXPECT_EQ(p.at("sub-frames"), json::parse(R"({"inline": "not loaded", "own": {"bridge": "undefined",
        "viaBridge": {"thrown": "TypeError"},
        "direct": {"ok": {"error": "status not allowed: the page is not one of the launcher's own"}}}})"));

    // Pictures: own and data URL shown, another origin's picture and script refused unrequested.
    const json pictures = p.at("pictures");
    EXPECT_EQ(pictures["own"], json({{"loaded", true}, {"width", 36}}));
    EXPECT_EQ(pictures["data"], json({{"loaded", true}, {"width", 1}}));
    EXPECT_EQ(pictures["foreign"], json({{"loaded", false}}));
    EXPECT_EQ(pictures["foreignScript"], json({{"loaded", false}}));
    const std::string site = status["ok"]["siteUrl"];
    EXPECT_EQ(pictures["violations"],
              json::parse(R"([{"uri":")" + site + R"(/cross-origin.png","directive":"img-src"},{"uri":")" + site +
                          R"(/cross-origin.js","directive":"script-src-elem"}])"));
    EXPECT_EQ(requests_.count("/cross-origin.png") + requests_.count("/cross-origin.js"), 0) << "nothing left the page";

    // Answers of the page's own origin: the policy on HTML only.
    std::string app_js = read_file(fs::path(ORVANE_SOURCE_DIR) / "tests/shell/fixtures/page/app.js");
    std::erase(app_js, '\r');
    const std::string policy =
        "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self'; "
        "script-src 'self' " + csp_hash_source(app_js);
    const json files = p.at("files");
    EXPECT_EQ(files["index"]["status"], 200);
    EXPECT_EQ(files["index"]["type"], "text/html; charset=utf-8");
    EXPECT_EQ(files["index"]["csp"], policy);
    EXPECT_TRUE(files["other"]["csp"].get<std::string>().starts_with(policy + " 'sha256-"));
    EXPECT_EQ(files["css"]["type"], "text/css; charset=utf-8");
    EXPECT_EQ(files["css"]["csp"], nullptr);
    EXPECT_EQ(files["licence"]["status"], 200);
    EXPECT_EQ(files["licence"]["type"], "text/plain; charset=utf-8");
    EXPECT_EQ(files["capitals"]["status"], 404);
    EXPECT_EQ(files["missing"]["status"], 404);

    // The resize event reaches the page's listener; the zoom keys change nothing.
    const std::string w = wait_window(*launcher);
    ASSERT_FALSE(w.empty());
    x({"xdotool", "windowsize", w, "1100", "700"});
    EXPECT_EQ(wait_probe(*launcher, "resized"), json({{"width", 1100}, {"height", 700}}));
    x({"xdotool", "windowfocus", "--sync", w});
    x({"xdotool", "key", "--delay", "50", "ctrl+plus", "ctrl+equal", "ctrl+KP_Add", "ctrl+minus"});
    type_keys(w, {"z"});
    EXPECT_EQ(wait_probe(*launcher, "zoom"), json({{"width", 1100}, {"ratio", 1}}));

    // The page's close() ends the launcher cleanly.
    type_keys(w, {"q"});
    EXPECT_EQ(launcher->wait_exit(), 0) << launcher->err();
}

TEST_F(WindowTest, EventsReachEveryListenerOfThePage) {
    // A fake game whose exit the launcher reports as "game-exited".
    write_file(home_ / "data/game/orvane.exe", "#!/bin/sh\nexit 3\n");
    Program launcher({ORVANE_FIXTURE_BIN}, env());
    wait_probe(launcher, "done");
    const std::string w = wait_window(launcher);
    ASSERT_FALSE(w.empty());
    type_keys(w, {"p"});
    EXPECT_EQ(wait_probe(launcher, "play"), json({{"ok", nullptr}}));
    const json first = wait_probe(launcher, "game-exited-1");
    EXPECT_EQ(first["event"], "game-exited");
    EXPECT_EQ(first["payload"], 3);
    EXPECT_EQ(wait_probe(launcher, "game-exited-2"), 3);
    type_keys(w, {"z"});
    wait_probe(launcher, "zoom");  // reported after anything the event could still have caused
    EXPECT_FALSE(probes(launcher.err()).contains("game-exited-3")) << "that listener had stopped listening";
}

TEST_F(WindowTest, EveryProgressReportReachesThePageBeforeTheInstallsAnswer) {
    // A real build of 3 MiB that does not compress: a dozen download reports and more.
    const fs::path zip = home_ / "build.zip";
    const RunResult made = run_program({"python3", "-c",
        "import hashlib, os, sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('orvane.exe', '#!/bin/sh\\n')\n"
        "    z.writestr('data/noise.bin', os.urandom(3 << 20))\n"
        "print(hashlib.sha256(open(sys.argv[1], 'rb').read()).hexdigest())\n",
        zip.string()}, {});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string build = read_file(zip);
    const std::string digest = words(made.out).at(0);
    LocalServer feed;
    feed.server().Get("/api/releases/latest", [&](const httplib::Request&, httplib::Response& res) {
        const json manifest = {
            {"version", "0.2.0"},
            {"publishedAt", "2026-01-02T03:04:05Z"},
            {"game",
             {{"windows-x86_64",
               {{"file", "orvane-0.2.0.zip"}, {"url", feed.url("/files/orvane-0.2.0.zip")}, {"size", build.size()},
                {"sha256", digest}}}}},
        };
        res.set_content(manifest.dump(), "application/json");
    });
    feed.server().Get("/files/orvane-0.2.0.zip", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(build, "application/zip");
    });
    feed.start();

    Program launcher({ORVANE_FIXTURE_BIN}, window_env(home_.path(), home_ / "data", feed.url("/api/releases/latest")));
    wait_probe(launcher, "done");
    const std::string w = wait_window(launcher);
    ASSERT_FALSE(w.empty());
    type_keys(w, {"i"});
    const json install = wait_probe(launcher, "install");
    ASSERT_TRUE(install["answer"].contains("ok")) << install;
    // A report for each 256 KiB or more of the download, none left out (a missing one would leave
    // a gap of twice that), the last at its end; then the check and the unpacking.
    const auto heard = install["heard"].get<std::vector<std::string>>();
    ASSERT_GE(heard.size(), 14u) << install;
    std::size_t last = 0;
    for (std::size_t i = 0; i + 2 < heard.size(); ++i) {
        ASSERT_TRUE(heard[i].starts_with("download ")) << install;
        const std::size_t done = std::stoul(heard[i].substr(9));
        if (done != build.size()) {
            EXPECT_GE(done - last, 262144u) << heard[i];
        }
        EXPECT_LT(done - last, 2 * 262144u) << heard[i];
        last = done;
    }
    EXPECT_EQ(last, build.size());
    EXPECT_EQ(heard[heard.size() - 2], fmt_report("verify", build.size()));
    EXPECT_TRUE(heard.back().starts_with("extract ")) << heard.back();
}

// The page pauses its animations on these events, so the web view must pass them on when
// another X window takes the focus and when the window is unmapped, as a window manager does
// to a minimised window.
TEST_F(WindowTest, PageHearsWhenTheWindowLosesTheFocusOrIsHidden) {
    Program launcher({ORVANE_FIXTURE_BIN}, env());
    wait_probe(launcher, "done");
    const std::string w = wait_window(launcher);
    ASSERT_FALSE(w.empty());
    x({"xdotool", "windowfocus", "--sync", w});
    type_keys(w, {"h"});
    EXPECT_EQ(wait_probe(launcher, "seen"), json({{"focus", true}, {"visibility", "visible"}}));

    // What the page has heard since `mark` reports of its focus and visibility.
    const auto sight = [&] {
        const auto all = probes(launcher.err());
        return all.contains("sight") ? all.at("sight").get<std::vector<std::string>>() : std::vector<std::string>{};
    };
    const auto hears = [&](std::size_t mark, const std::string& what) {
        return eventually([&] {
            const auto heard = sight();
            return std::find(heard.begin() + static_cast<std::ptrdiff_t>(std::min(mark, heard.size())), heard.end(),
                             what) != heard.end();
        }, 30s);
    };

    Program other({"xmessage", "-title", "orvane-other-window", "another program"}, {{"DISPLAY", display_name()}});
    const std::vector<std::string> found = words(x({"xdotool", "search", "--sync", "--name", "^orvane-other-window$"}));
    ASSERT_EQ(found.size(), 1u) << other.report();
    std::size_t mark = sight().size();
    x({"xdotool", "windowfocus", "--sync", found.front()});
    EXPECT_TRUE(hears(mark, "blur")) << "another window took the focus";

    mark = sight().size();
    x({"xdotool", "windowfocus", "--sync", w});
    EXPECT_TRUE(hears(mark, "focus")) << "the focus came back";

    mark = sight().size();
    x({"xdotool", "windowunmap", "--sync", w});
    EXPECT_TRUE(hears(mark, "hidden")) << "the window was unmapped";
    mark = sight().size();
    x({"xdotool", "windowmap", "--sync", w});
    EXPECT_TRUE(hears(mark, "visible")) << "the window was mapped again";
}

// Users who turn GTK's animations off get a page without the drift.
TEST_F(WindowTest, GtkAnimationsOffReachThePageAsReducedMotion) {
    for (const bool animations : {true, false}) {
        const fs::path settings = home_ / "xdg-config/gtk-3.0/settings.ini";
        write_file(settings, std::string("[Settings]\ngtk-enable-animations=") + (animations ? "true" : "false") + "\n");
        Program launcher({ORVANE_FIXTURE_BIN}, env());
        EXPECT_EQ(wait_probe(launcher, "sight-at-load")["reducedMotion"], !animations) << animations;
    }
}

TEST_F(WindowTest, TheWindowNeverLeavesTheLaunchersPage) {
    Program launcher({ORVANE_FIXTURE_BIN}, env());
    wait_probe(launcher, "done");
    const std::string w = wait_window(launcher);
    ASSERT_FALSE(w.empty());
    // Each press tries the next way out; the page then reports from where it still is.
    for (const char* exit : {"remote", "file", "blank", "srcdoc", "data", "replace", "popup"}) {
        type_keys(w, {"n"});
        EXPECT_EQ(wait_probe(launcher, std::string("stayed-") + exit),
                  json({{"href", "orvane://localhost/index.html"}, {"launcherVersion", "0.1.711"}}))
            << exit;
    }
    EXPECT_EQ(requests_.count("/remote.html"), 0) << "no page of another address was asked for";
    EXPECT_EQ(launcher_windows(launcher.pid()).size(), 1u) << "no second window";
}

TEST_F(WindowTest, AFileDraggedOntoTheWindowLeavesThePageInPlace) {
    const fs::path dropped = home_ / "dropped.txt";
    write_file(dropped, "a file from another program\n");
    Program launcher({ORVANE_FIXTURE_BIN}, env());
    wait_probe(launcher, "done");
    const std::string w = wait_window(launcher);
    ASSERT_FALSE(w.empty());
    Program source({ORVANE_DRAG_SOURCE_BIN, "file://" + dropped.string()}, env());
    ASSERT_TRUE(eventually([&] {
        return !words(x({"xdotool", "search", "--onlyvisible", "--name", "^drag source$"})).empty();
    })) << source.report();

    // Press on the other program's window, move in steps onto the launcher's middle, let go.
    const std::string info = x({"xwininfo", "-id", w});
    const int to_x = xwininfo_value(info, "Absolute upper-left X") + xwininfo_value(info, "Width") / 2;
    const int to_y = xwininfo_value(info, "Absolute upper-left Y") + xwininfo_value(info, "Height") / 2;
    x({"xdotool", "mousemove", "--sync", "100", "100", "mousedown", "1"});
    for (int step = 1; step <= 20; ++step) {
        x({"xdotool", "mousemove", std::to_string(100 + (to_x - 100) * step / 20),
           std::to_string(100 + (to_y - 100) * step / 20)});
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(300ms);
    x({"xdotool", "mouseup", "1", "mousemove", "0", "0"});  // the pointer then rests off every window
    EXPECT_EQ(wait_probe(launcher, "dragged"), true) << "the drag reached the page";

    type_keys(w, {"k"});
    eventually([&] {
        const auto p = probes(launcher.err());
        return p.contains("alive") || p.contains("left");
    });
    const auto p = probes(launcher.err());
    EXPECT_FALSE(p.contains("left")) << p.at("left");
    ASSERT_TRUE(p.contains("alive")) << launcher.report();
    EXPECT_EQ(p.at("alive").size(), 11u) << "the page still gets its status";
}

TEST_F(WindowTest, PlayFlagSetsAutoplayAndACleanGameExitEndsTheLauncher) {
    write_file(home_ / "data/game/orvane.exe", "#!/bin/sh\nexit 0\n");
    Program launcher({ORVANE_FIXTURE_BIN, "--play"}, env());
    const json status = wait_probe(launcher, "status");
    EXPECT_EQ(status["ok"]["autoplay"], true) << status;
    wait_probe(launcher, "done");
    const std::string w = wait_window(launcher);
    ASSERT_FALSE(w.empty());
    type_keys(w, {"p"});
    EXPECT_EQ(launcher.wait_exit(), 0) << launcher.err();
    EXPECT_FALSE(probes(launcher.err()).contains("game-exited-1")) << "no event after a clean exit in --play mode";
}

TEST_F(WindowTest, SteamDeckOpensTheWindowInFullScreen) {
    for (const auto& [value, full] : {std::pair<const char*, bool>{"1", true}, {" 1", false}}) {
        auto e = env();
        e["SteamDeck"] = value;
        Program launcher({ORVANE_FIXTURE_BIN}, e);
        const std::string w = wait_window(launcher);
        ASSERT_FALSE(w.empty());
        const std::string state = x({"xprop", "-id", w, "_NET_WM_STATE"});
        EXPECT_EQ(state.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos, full) << value << ": " << state;
        EXPECT_EQ(wait_probe(launcher, "window")["isFullscreen"], json({{"ok", full}})) << value;
    }
}

TEST_F(WindowTest, ConsoleModesOpenNoWindow) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--status"}, {"--update"}, {"--status", "--play"}}) {
        std::vector<std::string> argv{launcher_binary()};
        argv.insert(argv.end(), args.begin(), args.end());
        Program launcher(argv, env());
        const auto code = launcher.wait_exit();
        ASSERT_TRUE(code) << args.front() << " is still running: " << launcher.err();
        EXPECT_TRUE(launcher_windows(launcher.pid()).empty());
        EXPECT_NE(launcher.out().find("0.2.0"), std::string::npos) << launcher.out() << launcher.err();
    }
}

TEST_F(WindowTest, WindowModeWithoutADisplayEndsWithCode101) {
    auto e = env();
    e["DISPLAY"] = std::nullopt;
    Program launcher({launcher_binary()}, e);
    EXPECT_EQ(launcher.wait_exit(), 101);
    EXPECT_TRUE(launcher.err().starts_with("error while running the launcher: ")) << launcher.err();
}

// The launcher's page has nowhere to go back to and forgets its state on a reload, and the
// window opens no other window and saves nothing, so a right-click offers none of these;
// copying (selected text, a picture, a link's address) stays. With ORVANE_TEST_CONTEXT_MENU
// the shell writes each menu's items as a "context menu:" line.
class WindowContextMenu : public WindowTest {
protected:
    static std::vector<std::string> menu_reports(const std::string& err) {
        std::vector<std::string> out;
        std::istringstream in(err);
        const std::string marker = "context menu:";
        for (std::string line; std::getline(in, line);)
            if (line.starts_with(marker)) {
                const auto items = line.find_first_not_of(' ', marker.size());
                out.push_back(items == std::string::npos ? "" : line.substr(items));
            }
        return out;
    }

    // The program's popup menus on the screen.
    static std::vector<std::string> popup_menus(pid_t pid) {
        std::vector<std::string> out;
        for (const auto& id : words(x({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), ""})))
            if (x({"xprop", "-id", id, "_NET_WM_WINDOW_TYPE"}).find("_NET_WM_WINDOW_TYPE_POPUP_MENU") !=
                std::string::npos)
                out.push_back(id);
        return out;
    }

    // Right-clicks a spot of the window and answers what the menu then held.
    static std::string right_click(Program& p, const std::string& w, int at_x, int at_y) {
        const std::size_t before = menu_reports(p.err()).size();
        // The press follows the move in the window's one stream of events, which the view
        // passes on to the page in order: the page sees the pointer there before the click.
        x({"xdotool", "mousemove", "--window", w, "--sync", std::to_string(at_x), std::to_string(at_y)});
        x({"xdotool", "click", "3"});
        std::vector<std::string> reports;
        eventually([&] { return (reports = menu_reports(p.err())).size() > before || p.ended(); }, 30s);
        return reports.size() > before ? reports[before] : "no report; " + p.report();
    }

    Environment menu_env() const {
        auto e = env();
        e["ORVANE_TEST_CONTEXT_MENU"] = "1";
        return e;
    }

    static bool offers(const std::string& menu, const std::string& item) {
        const std::vector<std::string> offered = words(menu);
        return std::ranges::find(offered, item) != offered.end();
    }

    // Escape closes a menu that shows.
    static void close_menu(Program& p) {
        if (!eventually([&] { return !popup_menus(p.pid()).empty(); }, 30s)) return;
        x({"xdotool", "key", "Escape"});
        EXPECT_TRUE(eventually([&] { return popup_menus(p.pid()).empty(); }, 30s)) << "Escape closes the menu";
    }

    // A right-click there shows no menu at all. A menu takes the pointer as it shows, before the
    // view handles the next event, and then the view hears of no click: a second right-click that
    // the view still reports shows that none came of the first.
    static void expect_no_menu(Program& p, const std::string& w, int at_x, int at_y) {
        EXPECT_EQ(right_click(p, w, at_x, at_y), "none");
        EXPECT_EQ(right_click(p, w, at_x, at_y), "none") << "a menu took the second click";
        if (!popup_menus(p.pid()).empty()) x({"xdotool", "key", "Escape"});  // not to hold what follows
    }
};

TEST_F(WindowContextMenu, RightClickOffersCopyingButNoNavigationNewWindowOrSaving) {
    // The launcher's own page, once it runs: the top bar between the brand and its links.
    {
        Program launcher({launcher_binary()}, menu_env());
        const std::string w = wait_window(launcher);
        ASSERT_FALSE(w.empty());
        ASSERT_TRUE(eventually([&] { return requests_.count("/api/releases/latest") >= 1; })) << launcher.report();
        expect_no_menu(launcher, w, 300, 30);
        // The brand mark and the big logo: a picture can be copied, but not opened or saved.
        for (const auto& [at_x, at_y] : {std::pair{40, 32}, std::pair{170, 350}}) {
            const std::string menu = right_click(launcher, w, at_x, at_y);
            EXPECT_EQ(menu, "copy-image-to-clipboard copy-image-url-to-clipboard") << at_x << "," << at_y;
            close_menu(launcher);
        }
    }

    // The fixture page's text, first as it is, then selected.
    Program launcher({ORVANE_FIXTURE_BIN}, menu_env());
    wait_probe(launcher, "done");
    const std::string w = wait_window(launcher);
    ASSERT_FALSE(w.empty());
    expect_no_menu(launcher, w, 40, 69);

    x({"xdotool", "windowfocus", "--sync", w});
    type_keys(w, {"ctrl+a"});
    // WebKit puts "Copy Link with Highlight" (a custom item) beside Copy.
    const std::string menu = right_click(launcher, w, 40, 69);
    EXPECT_TRUE(offers(menu, "copy")) << menu;
    for (const char* item : {"go-back", "go-forward", "stop", "reload"}) EXPECT_FALSE(offers(menu, item)) << menu;
    EXPECT_TRUE(eventually([&] { return !popup_menus(launcher.pid()).empty(); }, 30s)) << "the menu shows";
    x({"xdotool", "key", "Escape"});
    EXPECT_TRUE(eventually([&] { return popup_menus(launcher.pid()).empty(); }, 30s)) << "Escape closes it";

    // A link: opening it (here or in a new window) and saving its target do nothing in this
    // window and are not offered; copying its address stays.
    const std::string link = right_click(launcher, w, 712, 29);
    EXPECT_TRUE(offers(link, "copy-link-to-clipboard")) << link;
    for (const char* item : {"open-link", "open-link-in-new-window", "download-link-to-disk"})
        EXPECT_FALSE(offers(link, item)) << item << " in " << link;
    close_menu(launcher);
}

}  // namespace
}  // namespace orvane::test
