#pragma once
// What the window tests share: a display (the test's own Xvfb unless DISPLAY is set), programs
// running beside the test and X tools run on that display.
#include "test_support.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane::test {

using namespace std::chrono_literals;

// The display every window test uses: $DISPLAY, or an Xvfb started before the first test.
const std::string& display_name();

using Environment = std::map<std::string, std::optional<std::string>>;

// A launcher's environment on the test's display with its own home, data folder and release
// feed, and nothing of the machine's desktop session, Steam or Steam Deck; WebKit in its
// default mode, whatever the test's own environment says.
Environment window_env(const std::filesystem::path& home, const std::filesystem::path& data_dir,
                       const std::string& feed_url);

// Answers the release feed's path on `server` (not started yet) with version 0.2.0 and a build to
// install that is never asked for: the window at rest, offering Install.
void serve_build_to_install(LocalServer& server);

// The machines WebKit tells apart by what it finds in /dev: without a GPU, and with one, as a
// stand-in render node shows it (an empty /dev/dri/renderD128).
enum class Gpu { none, render_node };
std::string gpu_name(Gpu gpu);

// argv as run on such a machine: as it is, or in a mount namespace of its own whose /dev is a
// tmpfs with the usual nodes and the stand-in render node. None where mounting is not allowed.
std::optional<std::vector<std::string>> on_machine(Gpu gpu, const std::vector<std::string>& argv);

// A program running beside the test, its output in files; stopped when dropped.
class Program {
public:
    Program(const std::vector<std::string>& argv, const Environment& env);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    std::string out() const { return read_file(dir_ / "out"); }
    std::string err() const { return read_file(dir_ / "err"); }

    // The exit code (128 + signal when killed), or none when it still runs after the limit.
    std::optional<int> wait_exit(std::chrono::seconds limit = LONG_WAIT);

    // Whether it has ended, without waiting.
    bool ended() { return wait_exit(0s).has_value(); }

    // "still running" or how it ended, with its standard error: for failure messages.
    std::string report();

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
};

// A session bus of the test's own with the accessibility bus on it, as a desktop session has
// them, for reading the page from outside (page_text.py); ended when dropped. The accessibility
// bus's socket goes into `home`.
class AccessibilityBus {
public:
    explicit AccessibilityBus(const std::filesystem::path& home);
    const std::string& address() const { return address_; }

    // page_text.py following one element of the page that this bus serves: each change of its
    // text is a line of the reader's output.
    std::unique_ptr<Program> read_page(const std::string& element) const;

private:
    std::filesystem::path home_;
    Program daemon_;
    std::optional<Program> launcher_;  // ended before the session bus
    std::string address_;
};

// Runs an X tool on the test's display and answers its standard output.
std::string x(const std::vector<std::string>& argv);

// Types keys into a window, whatever has the focus, and leaves every key up.
void type_keys(const std::string& window, const std::vector<std::string>& keys, int delay_ms = 12);

std::vector<std::string> words(const std::string& text);

// The visible windows titled "Orvane" of one process.
std::vector<std::string> launcher_windows(pid_t pid);

// Waits until the program shows a launcher window and answers them all; the test fails, with
// the program's report, when none comes or the program ends first.
std::vector<std::string> wait_launcher_windows(Program& p);

// The paths a test server was asked for, recorded by its handlers.
class RequestLog {
public:
    void record(const std::string& path);
    int count(const std::string& path) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
};

// A number field of xwininfo's report ("Width", "Absolute upper-left X"...), or -1.
int xwininfo_value(const std::string& info, const std::string& field);

// A window's pixels as captured by ImageMagick's import; empty when the capture failed.
struct WindowImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // row by row, three bytes a pixel

    // Pixels in the rectangle whose colour is within the tolerance of r, g, b on every channel.
    int count_near(int x0, int y0, int x1, int y1, int r, int g, int b, int tolerance) const;
};
WindowImage capture_window(const std::string& window);

// Waits until the launcher's page shows its main button in orange at the window's lower right
// (drawn, its font loaded, an action offered) and answers that picture; empty after a minute.
WindowImage wait_main_button_drawn(const std::string& window);

}  // namespace orvane::test
