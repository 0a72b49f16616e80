// The download speed the real page shows, read from outside as a screen reader reads it (the
// accessibility bus, AT-SPI), against a release server that sends at a steady pace: in front;
// after the page's web process was held up, as on a busy machine, so that the reports of that
// time reach the page late and all at once; and behind another window, where the reports reach
// the page a second at a time.
#include "proc_stat.hpp"
#include "window_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr double RATE = 3'000'000;  // bytes a second
constexpr std::size_t BUILD_SIZE = 200'000'000;  // never finished while watched
constexpr double MiB = 1048576;
constexpr auto WARM_UP = 4s;  // the page's speed needs its first 3 s of samples

// The ".part" file's size over time, as the test sees it.
struct PartSample {
    Clock::time_point at;
    std::uintmax_t size;
};

// What the page showed, with the moment it was read.
struct Reading {
    Clock::time_point at;
    std::string text;
    double done_mib = 0;
    double rate_mib = -1;  // none shown
};

std::vector<Reading> readings_of(const std::string& out) {
    static const std::regex shown(R"(^(\d+\.\d+) (([0-9.]+) MB of [0-9.]+ MB(?: · ([0-9.]+) MB/s)?)$)");
    std::vector<Reading> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, shown)) continue;
        Reading r;
        r.at = Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::stod(m[1]))));
        r.text = m[2];
        r.done_mib = std::stod(m[3]);
        if (m[4].matched) r.rate_mib = std::stod(m[4]);
        found.push_back(std::move(r));
    }
    return found;
}

// When the file first held `size` bytes (between the samples around it), or none.
std::optional<Clock::time_point> time_of_size(const std::vector<PartSample>& samples, double size) {
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (static_cast<double>(samples[i].size) < size) continue;
        const auto& a = samples[i - 1];
        const auto& b = samples[i];
        const double share = b.size == a.size ? 1.0 : (size - static_cast<double>(a.size)) / static_cast<double>(b.size - a.size);
        return a.at + std::chrono::duration_cast<Clock::duration>((b.at - a.at) * std::clamp(share, 0.0, 1.0));
    }
    return std::nullopt;
}

// The file's size at a moment, between the samples around it.
double size_at(const std::vector<PartSample>& samples, Clock::time_point t) {
    if (samples.empty() || t <= samples.front().at) return samples.empty() ? 0 : static_cast<double>(samples.front().size);
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i].at < t) continue;
        const auto& a = samples[i - 1];
        const auto& b = samples[i];
        const double share = std::chrono::duration<double>(t - a.at) / std::chrono::duration<double>(b.at - a.at);
        return static_cast<double>(a.size) + share * static_cast<double>(b.size - a.size);
    }
    return static_cast<double>(samples.back().size);
}

// The launcher's web process: its child that runs WebKitWebProcess, or none.
std::optional<pid_t> web_process_of(pid_t launcher) {
    std::optional<pid_t> found;
    for (const pid_t pid : test::children_of(launcher)) {
        const std::string cmdline = read_file(fs::path("/proc") / std::to_string(pid) / "cmdline");
        if (fs::path(cmdline.substr(0, cmdline.find('\0'))).filename() == "WebKitWebProcess") found = pid;
    }
    return found;
}

// Holds a process stopped while it lives.
class Stopped {
public:
    explicit Stopped(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
    ~Stopped() { ::kill(pid_, SIGCONT); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;

private:
    pid_t pid_;
};

// One stretch of the download as the test watches it, and what happens to the window first.
enum class Before { nothing, web_process_stopped, other_window_focused };
struct Stretch {
    std::string name;
    Before before;
    Clock::duration held;  // how long the web process stays stopped
    Clock::duration watched;  // from the end of what happens first
};

TEST(WindowProgress, SpeedIsTheRateTheDownloadGrowsAtInFrontAfterAHoldAndBehindAnotherWindow) {
    // In this order, on one download; the holds in front, where reports leave every 0.1 s.
    const std::vector<Stretch> stretches = {
        {"in front", Before::nothing, 0s, WARM_UP + 8s},
        {"in front, its web process stopped for 1.5 s", Before::web_process_stopped, 1500ms, 8s},
        {"in front, its web process stopped for 2.5 s", Before::web_process_stopped, 2500ms, 8s},
        {"behind another window", Before::other_window_focused, 0s, 12s},
    };

    TempDir home;
    const fs::path part = home / "data/downloads/orvane-0.2.0.zip.part";

    std::atomic<bool> stopping{false};
    LocalServer server;
    server.server().Get("/api/releases/latest", [&](const httplib::Request&, httplib::Response& res) {
        const json manifest = {
            {"version", "0.2.0"},
            {"game",
             {{"windows-x86_64",
               {{"file", "orvane-0.2.0.zip"}, {"url", server.url("/files/orvane-0.2.0.zip")}, {"size", BUILD_SIZE},
                {"sha256", std::string(64, '0')}}}}},
        };
        res.set_content(manifest.dump(), "application/json");
    });
    // Zeros at RATE, in 64 KiB pieces, from the first byte on.
    server.server().Get("/files/orvane-0.2.0.zip", [&](const httplib::Request&, httplib::Response& res) {
        auto start = std::make_shared<std::optional<Clock::time_point>>();
        res.set_content_provider(BUILD_SIZE, "application/zip",
                                 [&stopping, start](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            static const std::string piece(65536, '\0');
            if (!*start) *start = Clock::now();
            std::this_thread::sleep_until(**start + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::duration<double>(static_cast<double>(offset) / RATE)));
            if (stopping) return false;
            return sink.write(piece.data(), std::min(piece.size(), length));
        });
    });
    server.start();

    AccessibilityBus bus(home.path());
    ASSERT_FALSE(bus.address().empty());
    Environment env = window_env(home.path(), home / "data", server.url("/api/releases/latest"));
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    // A stray Return on "Saves" or "Website", while the page still waits for the check, opens
    // nothing on this machine.
    write_file(home / "bin/xdg-open", "#!/bin/sh\nexit 0\n");
    fs::permissions(home / "bin/xdg-open", fs::perms::owner_all, fs::perm_options::add);
    const char* path = std::getenv("PATH");
    env["PATH"] = (home / "bin").string() + ":" + (path ? path : "/usr/bin:/bin");
    Program launcher({launcher_binary()}, env);
    const std::vector<std::string> windows = wait_launcher_windows(launcher);
    ASSERT_FALSE(windows.empty());
    const std::string w = windows.front();
    const auto reader = bus.read_page("progress-text");

    // Down reaches the main button ("Install" once the check has answered), Return presses it.
    x({"xdotool", "windowfocus", "--sync", w});
    ASSERT_TRUE(eventually([&] {
        type_keys(w, {"Down", "Down", "Return"}, 150);
        return eventually([&] { return fs::exists(part); }, 5s);
    })) << launcher.report();

    std::vector<PartSample> samples;
    const auto watch_until = [&](Clock::time_point end) {
        while (Clock::now() < end) {
            std::error_code ec;
            const auto size = fs::file_size(part, ec);
            if (!ec) samples.push_back({Clock::now(), size});
            std::this_thread::sleep_for(50ms);
        }
    };
    const Clock::time_point started = Clock::now();
    std::vector<Clock::time_point> starts;  // of each stretch
    std::optional<Program> other;
    for (const Stretch& stretch : stretches) {
        starts.push_back(Clock::now());
        switch (stretch.before) {
        case Before::nothing:
            break;
        case Before::web_process_stopped: {
            const auto web = web_process_of(launcher.pid());
            ASSERT_TRUE(web) << "no web process under the launcher";
            // The hold is the fault modelled, not a wait for something: the file keeps growing.
            Stopped held(*web);
            watch_until(Clock::now() + stretch.held);
            break;
        }
        case Before::other_window_focused: {
            other.emplace(std::vector<std::string>{"xmessage", "-geometry", "+0+0", "-title", "orvane-other-window",
                                                   "another program"},
                          Environment{{"DISPLAY", display_name()}});
            const auto found =
                words(x({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^orvane-other-window$"}));
            ASSERT_EQ(found.size(), 1u) << other->report();
            x({"xdotool", "windowfocus", "--sync", found.front()});
            break;
        }
        }
        watch_until(Clock::now() + stretch.watched);
    }
    stopping = true;
    ASSERT_FALSE(launcher.ended()) << launcher.report();

    // Each reading against the file's growth over the 3 s before its last report, which is
    // found by the bytes it shows; it belongs to the stretch in which that report was taken.
    const std::vector<Reading> readings = readings_of(reader->out());
    std::vector<int> checked(stretches.size(), 0);
    std::vector<std::string> wrong;
    for (const Reading& r : readings) {
        const auto reported = time_of_size(samples, r.done_mib * MiB);
        if (!reported || *reported < started + WARM_UP) continue;
        const std::size_t i = static_cast<std::size_t>(
            std::upper_bound(starts.begin(), starts.end(), *reported) - starts.begin() - 1);
        const double real = (size_at(samples, *reported) - size_at(samples, *reported - 3s)) / 3.0 / MiB;
        checked[i] += 1;
        if (std::abs(r.rate_mib - real) > 0.1 * real) {
            std::ostringstream note;
            note << stretches[i].name << ", " << std::chrono::duration<double>(*reported - starts[i]).count()
                 << " s into it: \"" << r.text << "\", the file grew at " << real << " MB/s";
            wrong.push_back(note.str());
        }
    }
    for (std::size_t i = 0; i < stretches.size(); ++i)
        EXPECT_GE(checked[i], 5) << stretches[i].name << "\n" << reader->out() << reader->err();
    std::string listed;
    for (const auto& note : wrong) listed += note + "\n";
    EXPECT_TRUE(wrong.empty()) << listed;
}

}  // namespace
}  // namespace orvane::test
