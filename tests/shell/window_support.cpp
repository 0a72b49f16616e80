#include "window_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// Set by XDisplay::SetUp and read through display_name; it stays empty until SetUp has run.
std::string g_display;

// $DISPLAY, or an Xvfb of the test's own.
class XDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        // An inherited, non-empty DISPLAY is used as it is, and no Xvfb is started.
        if (const char* d = std::getenv("DISPLAY"); d && *d) {
            g_display = d;
            return;
        }
        // Skips any number that already has an X socket or lock file: if X140 is taken, the next
        // try is :141, and so on.
        int n = 140;
        while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            ++n;
        g_display = ":" + std::to_string(n);
        // The child sends its output to /dev/null and execs Xvfb with one 1920x1080 screen at 24
        // bits and no TCP listener; exit code 127 means the exec failed.
        xvfb_ = ::fork();
        if (xvfb_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("Xvfb", "Xvfb", g_display.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", nullptr);
            ::_exit(127);
        }
        // Polls xdpyinfo for up to 30 s. A display that never comes up only prints a warning, and
        // the tests then fail on their own.
        const bool up = eventually([] {
            return run_program({"xdpyinfo"}, {{"DISPLAY", g_display}}).exit_code == 0;
        }, 30s);
        if (!up) std::fprintf(stderr, "Xvfb %s did not come up\n", g_display.c_str());
    }

    void TearDown() override {
        // Only an Xvfb started here is stopped; with an inherited display xvfb_ stays at -1.
        if (xvfb_ > 0) {
            ::kill(xvfb_, SIGTERM);
            ::waitpid(xvfb_, nullptr, 0);
        }
    }

private:
    pid_t xvfb_ = -1;
};

// One token of a PPM header, skipping blanks and comments.
bool ppm_number(const std::string& data, std::size_t& at, int& value) {
    // Blanks and '#' comments can come between PPM header tokens, so both are skipped again and
    // again until a token starts.
    for (;;) {
        while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
        if (at < data.size() && data[at] == '#') {
            while (at < data.size() && data[at] != '\n') ++at;
            continue;
        }
        break;
    }
    const std::size_t start = at;
    while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at]))) ++at;
    // With no digit at `at` the header is malformed, and value is left untouched.
    if (at == start) return false;
    value = std::stoi(data.substr(start, at - start));
    return true;
}

std::vector<std::string> with_stand_in_render_node(const std::vector<std::string>& argv) {
    // The real command follows the script as its arguments, and everything runs in a new mount
    // namespace made by unshare.
    std::vector<std::string> out{"unshare", "--mount", "sh", ORVANE_SOURCE_DIR "/tests/support/stand_in_render_node.sh"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

}  // namespace

const std::string& display_name() { return g_display; }

// Becomes the suffix of each parameterised test's name.
std::string gpu_name(Gpu gpu) { return gpu == Gpu::none ? "NoGpu" : "StandInRenderNode"; }

std::optional<std::vector<std::string>> on_machine(Gpu gpu, const std::vector<std::string>& argv) {
    if (gpu == Gpu::none) return argv;
    // Probed once per process: whether /dev/dri/renderD128 is a regular file when checked through
    // the script. If that fails, for example because unshare is refused, every render-node case is
    // skipped.
    static const bool mountable =
        run_program(with_stand_in_render_node({"test", "-f", "/dev/dri/renderD128"}), {}).exit_code == 0;
    if (!mountable) return std::nullopt;
    return with_stand_in_render_node(argv);
}

Environment window_env(const fs::path& home, const fs::path& data_dir, const std::string& feed_url) {
    // The launcher's home, XDG directories, data directory and release feed all point into the
    // test's own places.
    return {
        {"DISPLAY", display_name()},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"HOME", home.string()},
        {"XDG_DATA_HOME", (home / "xdg-data").string()},
        {"XDG_CACHE_HOME", (home / "xdg-cache").string()},
        {"XDG_CONFIG_HOME", (home / "xdg-config").string()},
        {"XDG_RUNTIME_DIR", std::nullopt},
        {"ORVANE_HOME", data_dir.string()},
        {"ORV_RELEASE_FEED", feed_url},
        {"SteamDeck", std::nullopt},
        {"SteamGameId", std::nullopt},
        {"APPIMAGE", std::nullopt},
        // WebKit's own mode, as players run it.
        {"WEBKIT_DISABLE_COMPOSITING_MODE", std::nullopt},
        {"WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt},
    };
}

Program::Program(const std::vector<std::string>& argv, const Environment& env) {
    // The child's exec is prepared before the fork, so after the fork the child only calls exec.
    const ChildExec child(argv, env, dir_ / "out", dir_ / "err");
    pid_ = ::fork();
    if (pid_ == 0) child.exec();
}

Program::~Program() {
    // Nothing is done if the child has already been reaped or the fork failed. Otherwise it gets
    // SIGTERM, then SIGKILL if it has not exited within 20 s.
    if (exit_code_ || pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!wait_exit(20s)) {
        ::kill(pid_, SIGKILL);
        wait_exit(20s);
    }
}

std::optional<int> Program::wait_exit(std::chrono::seconds limit) {
    // The exit code is cached, because a child can be reaped by waitpid only once.
    if (exit_code_) return exit_code_;
    eventually([&] {
        int status = 0;
        // waitpid with WNOHANG returns 0 while the child still runs, so polling goes on.
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        exit_code_ = exit_code_of(status);
        return true;
    }, limit);
    return exit_code_;
}

std::string Program::report() {
    std::string state = "still running";
    if (const auto code = wait_exit(0s)) {
        // Codes above 128 are read as a signal: 143 gives "killed by signal 15".
        state = *code > 128 ? "killed by signal " + std::to_string(*code - 128) : "ended with code " + std::to_string(*code);
    }
    return "the program is " + state + "; standard error:\n" + err();
}

std::string x(const std::vector<std::string>& argv) {
    return run_program(argv, {{"DISPLAY", display_name()}}).out;
}

void type_keys(const std::string& window, const std::vector<std::string>& keys, int delay_ms) {
    std::vector<std::string> argv{"xdotool", "key", "--window", window, "--delay", std::to_string(delay_ms)};
    argv.insert(argv.end(), keys.begin(), keys.end());
    x(argv);
    // xdotool presses through XTEST while the window has the focus, but once a key has closed
    // the window it sends the release to that window alone: the server would keep the key
    // down and repeat it into the next window that gets the focus. Releasing a key that is
    // already up changes nothing.
    argv = {"xdotool", "keyup"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    x(argv);
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // xdotool prints window ids separated by whitespace, one id per word.
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::vector<std::string> launcher_windows(pid_t pid) {
    // Only visible windows of that pid whose name is exactly "Orvane" are matched.
    return words(x({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^Orvane$"}));
}

std::vector<std::string> wait_launcher_windows(Program& p) {
    std::vector<std::string> found;
    // Polling also stops when the launcher exits, so a crash does not wait out the whole timeout.
    eventually([&] { return !(found = launcher_windows(p.pid())).empty() || p.ended(); });
    EXPECT_FALSE(found.empty()) << "no window; " << p.report();
    return found;
}

void RequestLog::record(const std::string& path) {
    // Guarded by mutex_, so record and count can run on different threads.
    std::lock_guard lock(mutex_);
    paths_.push_back(path);
}

int RequestLog::count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& p : paths_) n += p == path;
    return n;
}

int xwininfo_value(const std::string& info, const std::string& field) {
    std::smatch m;
    // The field name goes straight into the pattern: "Absolute upper-left X:  35" gives 35. A
    // missing field gives -1.
    if (!std::regex_search(info, m, std::regex(field + ":\\s+(-?\\d+)"))) return -1;
    return std::stoi(m[1]);
}

int WindowImage::count_near(int x0, int y0, int x1, int y1, int r, int g, int b, int tolerance) const {
    int n = 0;
    // The rectangle is clipped to the image. A pixel counts only if all three channels are within
    // tolerance.
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
            const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            n += std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
        }
    return n;
}

WindowImage capture_window(const std::string& window) {
    // Writes the window as a binary 8-bit PPM on standard output.
    const RunResult r = run_program({"import", "-window", window, "-depth", "8", "ppm:-"}, {{"DISPLAY", display_name()}});
    WindowImage image;
    // Starts past the "P6" magic.
    std::size_t at = 2;
    int max = 0;
    if (r.exit_code != 0 || !r.out.starts_with("P6") || !ppm_number(r.out, at, image.width) ||
        !ppm_number(r.out, at, image.height) || !ppm_number(r.out, at, max) || max != 255)
        return {};
    // Exactly one whitespace byte separates a P6 header from its pixels.
    ++at;  // the one blank after the header
    const std::size_t size = static_cast<std::size_t>(image.width) * image.height * 3;
    // A short or failed capture returns an empty image, and callers treat empty rgb as no picture.
    if (r.out.size() < at + size) return {};
    image.rgb.assign(r.out.begin() + static_cast<std::ptrdiff_t>(at), r.out.begin() + static_cast<std::ptrdiff_t>(at + size));
    return image;
}

WindowImage wait_main_button_drawn(const std::string& window) {
    WindowImage image;
    const bool drawn = eventually([&] {
        image = capture_window(window);
        return !image.rgb.empty() &&
               image.count_near(image.width * 3 / 5, image.height * 2 / 3, image.width, image.height, 255, 157, 46, 30) > 5000;
    }, 60s);
    // After 60 s without a match the result is an empty image, not the last capture.
    return drawn ? image : WindowImage{};
}

AccessibilityBus::AccessibilityBus(const fs::path& home)
    : home_(home),
      daemon_({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {{"HOME", home.string()}}) {
    // The daemon prints its address on standard output. The wait ends as soon as a word appears or
    // the daemon exits.
    eventually([&] { return !words(daemon_.out()).empty() || daemon_.ended(); }, 30s);
    const auto printed = words(daemon_.out());
    if (printed.empty()) {
        ADD_FAILURE() << "no session bus; " << daemon_.report();
        return;
    }
    address_ = printed.front();
    // Found through the session bus: without a display it leaves the X server's root window
    // alone, which the other window tests share.
    launcher_.emplace(std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
                      Environment{{"DBUS_SESSION_BUS_ADDRESS", address_},
                                  {"HOME", home.string()},
                                  {"XDG_RUNTIME_DIR", std::nullopt},
                                  {"DISPLAY", std::nullopt}});
}

std::unique_ptr<Program> AccessibilityBus::read_page(const std::string& element) const {
    // Each call starts a new reader process for the element id; its findings are read later from
    // its out().
    return std::make_unique<Program>(
        std::vector<std::string>{"/usr/bin/python3", ORVANE_PAGE_TEXT_SCRIPT, element},
        Environment{{"DBUS_SESSION_BUS_ADDRESS", address_}, {"HOME", home_.string()}, {"DISPLAY", std::nullopt}});
}

void serve_build_to_install(LocalServer& server) {
    // Only the manifest route is registered here. The lambda keeps a reference to server, so the
    // server must outlive every request.
    server.server().Get("/api/releases/latest", [&server](const httplib::Request&, httplib::Response& res) {
        const nlohmann::json manifest = {
            {"version", "0.2.0"},
            {"publishedAt", "2026-01-02T03:04:05Z"},
            {"game",
             {{"windows-x86_64",
               {{"file", "orvane-0.2.0.zip"}, {"url", server.url("/files/orvane-0.2.0.zip")}, {"size", 1234},
                {"sha256", std::string(64, 'a')}}}}},
        };
        res.set_content(manifest.dump(), "application/json");
    });
}

}  // namespace orvane::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new orvane::test::XDisplay);
    return RUN_ALL_TESTS();
}
