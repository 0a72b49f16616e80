// One game at a time on the machine, as players meet it: real launchers on one data folder, their
// pages read from outside through the accessibility bus; and a crashed game's code on the page.
#include "window_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* BUILD = "/files/orvane-0.3.0.zip";

// One launcher window with its own home and accessibility bus (page_text.py reads the first
// page it finds on a bus), on the shared data folder.
class Launcher {
public:
    Launcher(const fs::path& home, const fs::path& data, const std::string& feed, std::vector<std::string> args)
        : bus_(home) {
        Environment env = window_env(home, data, feed);
        env["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
        args.insert(args.begin(), launcher_binary());
        program_.emplace(args, env);
        windows_ = wait_launcher_windows(*program_);
    }

    // Follows one element of the page; each change is a line of its output.
    Program& follow(const std::string& element) { return *followers_.emplace_back(bus_.read_page(element)); }

    Program& program() { return *program_; }
    std::string window() const { return windows_.empty() ? std::string() : windows_.front(); }
    void end() { program_.reset(); }

private:
    AccessibilityBus bus_;
    std::optional<Program> program_;
    std::vector<std::string> windows_;
    std::vector<std::unique_ptr<Program>> followers_;
};

// The texts an element has shown, in order.
std::vector<std::string> shown(const Program& follower) {
    std::vector<std::string> texts;
    std::istringstream lines(follower.out());
    for (std::string line; std::getline(lines, line);) {
        const auto space = line.find(' ');
        if (space != std::string::npos) texts.push_back(line.substr(space + 1));
    }
    return texts;
}

// The same text in whatever letter case the page's style gives it.
bool same_text(std::string a, std::string b) {
    const auto upper = [](std::string& t) {
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::toupper(c); });
    };
    upper(a);
    upper(b);
    return a == b;
}

// Whether the element's latest text is `text`.
bool shows(const Program& follower, const std::string& text) {
    const auto texts = shown(follower);
    return !texts.empty() && same_text(texts.back(), text);
}

std::string history(const Program& follower) {
    std::string out;
    for (const auto& t : shown(follower)) out += "  " + t + "\n";
    return out;
}

int lines_in(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return 0;
    const std::string text = read_file(file);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class WindowOneGame : public ::testing::Test {
protected:
    // The release feed: 0.2.0 (installed) or 0.3.0, and always a newer launcher, whose banner (with
    // its button) the page shows only once its refresh has ended.
    void serve() {
        server_.server().Get("/api/releases/latest", [this](const httplib::Request& req, httplib::Response& res) {
            requests_.record(req.path);
            const std::string version = update_.load() ? "0.3.0" : "0.2.0";
            const nlohmann::json artifact = {
                {"file", "orvane-" + version + ".zip"}, {"url", server_.url(BUILD)}, {"size", 1234},
                {"sha256", std::string(64, 'a')}};
            const nlohmann::json manifest = {
                {"version", version},
                {"game", {{"windows-x86_64", artifact}}},
                {"launcher", {{"version", "9.0.0"}, {"files", {{"windows-x86_64-nsis", artifact}}}}},
            };
            res.set_content(manifest.dump(), "application/json");
        });
        server_.server().Get(BUILD, [this](const httplib::Request& req, httplib::Response& res) {
            requests_.record(req.path);
            res.status = 404;
        });
        server_.start();
    }

    void install_game(const std::string& script) {
        write_file(data_ / "game/orvane.exe", script);
        write_file(data_ / "state.json", R"({"installedVersion": "0.2.0", "installedFile": "orvane-0.2.0.zip"})");
    }

    std::unique_ptr<Launcher> open(const std::string& name, std::vector<std::string> args = {}) {
        auto launcher = std::make_unique<Launcher>(root_ / name, data_, server_.url("/api/releases/latest"), args);
        EXPECT_FALSE(launcher->window().empty()) << name;
        return launcher;
    }

    TempDir root_;
    fs::path data_ = root_ / "data";
    LocalServer server_;
    RequestLog requests_;
    std::atomic<bool> update_{false};
};

TEST_F(WindowOneGame, AGameAnyLauncherStartedRunsForEveryLauncherUntilItEnds) {
    const fs::path starts = root_ / "starts";
    const fs::path go = root_ / "go";
    install_game("#!/bin/sh\necho started >> '" + starts.string() + "'\nwhile [ ! -e '" + go.string() +
                 "' ]; do sleep 0.05; done\n");
    serve();

    // The first launcher, started from Steam, plays the installed build at once.
    auto first = open("first", {"--play"});
    ASSERT_TRUE(eventually([&] { return lines_in(starts) == 1; })) << first->program().report();
    update_ = true;

    // A second window: the game runs, so neither Play nor Update is offered.
    auto second = open("second");
    Program& second_main = second->follow("main-action");
    Program& second_banner = second->follow("launcher-update");
    ASSERT_TRUE(eventually([&] { return shows(second_banner, "Update launcher"); })) << second->program().report();
    EXPECT_TRUE(eventually([&] { return shows(second_main, "Running"); })) << history(second_main);
    for (const auto& text : shown(second_main))
        EXPECT_TRUE(!same_text(text, "Play") && !same_text(text, "Update")) << history(second_main);

    // A third, started from Steam with an update on the feed: the update is refused before any
    // download, and no second game starts.
    auto third = open("third", {"--play"});
    Program& third_status = third->follow("status-line");
    ASSERT_TRUE(eventually([&] { return shows(third_status, "Close the game before updating it"); }))
        << history(third_status) << third->program().report();
    EXPECT_EQ(requests_.count(BUILD), 0);
    EXPECT_FALSE(third->program().ended()) << "the window stays up to say why";

    // The launcher that started the game ends; the game runs on, and a window opened now knows.
    second.reset();
    third.reset();
    first->end();
    auto fourth = open("fourth");
    Program& fourth_main = fourth->follow("main-action");
    Program& fourth_banner = fourth->follow("launcher-update");
    ASSERT_TRUE(eventually([&] { return shows(fourth_banner, "Update launcher"); })) << fourth->program().report();
    EXPECT_TRUE(eventually([&] { return shows(fourth_main, "Running"); })) << history(fourth_main);

    // The game ends without a word to this launcher: coming back to its window shows it.
    write_file(go, "");
    ASSERT_TRUE(eventually([&] {
        const RunResult r = run_program({"flock", "-x", "-n", (data_ / "game.lock").string(), "true"});
        return r.exit_code == 0;
    })) << "the game still holds its lock";
    // The player comes back to the window from another one.
    Program other({"xmessage", "-geometry", "+0+0", "-title", "orvane-other-window", "another program"},
                  {{"DISPLAY", display_name()}});
    const std::vector<std::string> found = words(x({"xdotool", "search", "--sync", "--name", "^orvane-other-window$"}));
    ASSERT_EQ(found.size(), 1u) << other.report();
    x({"xdotool", "windowfocus", "--sync", found.front()});
    x({"xdotool", "windowfocus", "--sync", fourth->window()});
    EXPECT_TRUE(eventually([&] { return shows(fourth_main, "Update"); })) << history(fourth_main);
    EXPECT_EQ(lines_in(starts), 1) << "one game at a time";
}

// A crash has a code: the page says so, and a launcher started with --play stays open.
TEST_F(WindowOneGame, AGameEndedBySegmentationFaultShowsItsCode) {
    install_game("#!/bin/sh\nulimit -c 0\nkill -SEGV $$\n");
    serve();
    auto launcher = open("crash", {"--play"});
    Program& status = launcher->follow("status-line");
    EXPECT_TRUE(eventually([&] { return shows(status, "The game closed with code 139."); }))
        << history(status) << launcher->program().report();
    EXPECT_FALSE(launcher->program().ended());
}

}  // namespace
}  // namespace orvane::test
