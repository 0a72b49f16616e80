// The real launcher's window in WebKit's default mode under Xvfb: another program's window
// moved across it while its page rests, and the picture it leaves behind, on a machine without
// a GPU and on one with a render node, where WebKit could choose another way of drawing.
#include "window_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::test {
namespace {

// Pixels that differ by more than a rounding error on any channel.
int differing_pixels(const WindowImage& a, const WindowImage& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return -1;
    int n = 0;
    for (std::size_t i = 0; i < a.rgb.size(); i += 3)
        n += std::abs(a.rgb[i] - b.rgb[i]) > 2 || std::abs(a.rgb[i + 1] - b.rgb[i + 1]) > 2 ||
             std::abs(a.rgb[i + 2] - b.rgb[i + 2]) > 2;
    return n;
}

// The window's picture once it no longer changes.
WindowImage still_picture(const std::string& window) {
    WindowImage last = capture_window(window);
    WindowImage now;
    eventually([&] {
        std::this_thread::sleep_for(500ms);
        now = capture_window(window);
        const bool same = !now.rgb.empty() && differing_pixels(last, now) == 0;
        last = now;
        return same;
    }, 60s);
    return now;
}

class WindowRepaint : public testing::TestWithParam<Gpu> {};

TEST_P(WindowRepaint, AWindowMovedAcrossTheRestingLauncherLeavesNoHole) {
    const auto argv = on_machine(GetParam(), {launcher_binary()});
    if (!argv) GTEST_SKIP() << "no mount namespace here for a stand-in render node";
    LocalServer server;
    serve_build_to_install(server);
    server.start();
    TempDir home;
    Program launcher(*argv, window_env(home.path(), home / "data", server.url("/api/releases/latest")));
    const std::vector<std::string> found = wait_launcher_windows(launcher);
    ASSERT_EQ(found.size(), 1u);
    const std::string w = found.front();

    ASSERT_FALSE(wait_main_button_drawn(w).rgb.empty()) << "the page offers no install";

    // Another program takes the focus: the page pauses its drift and rests.
    Program other({"xmessage", "-geometry", "320x240+0+0", "-title", "orvane-over", "another program"},
                  {{"DISPLAY", display_name()}});
    const std::vector<std::string> over = words(x({"xdotool", "search", "--sync", "--name", "^orvane-over$"}));
    ASSERT_EQ(over.size(), 1u) << other.report();
    x({"xdotool", "windowfocus", "--sync", over.front()});
    const WindowImage before = still_picture(w);
    ASSERT_FALSE(before.rgb.empty()) << "no picture of the window";

    // Across the launcher from its left edge to its right, a step at a time, then away.
    const std::string info = x({"xwininfo", "-id", w});
    const int left = xwininfo_value(info, "Absolute upper-left X");
    const int top = xwininfo_value(info, "Absolute upper-left Y");
    for (int step = 0; step <= 40; ++step) {
        x({"xdotool", "windowmove", "--sync", over.front(),
           std::to_string(left - 320 + step * (before.width + 320) / 40),
           std::to_string(top + step * (before.height - 240) / 40)});
    }
    x({"xdotool", "windowmove", "--sync", over.front(), "0", "0"});

    // Whatever the other window uncovered is drawn again, without the focus coming back.
    WindowImage after;
    const bool whole = eventually([&] {
        after = capture_window(w);
        return differing_pixels(before, after) == 0;
    });
    EXPECT_TRUE(whole) << differing_pixels(before, after) << " of " << before.width * before.height
                       << " pixels differ from the picture before";
    EXPECT_NE(words(x({"xdotool", "getwindowfocus"})), std::vector<std::string>{w}) << "the launcher stayed behind";
}

INSTANTIATE_TEST_SUITE_P(Machines, WindowRepaint, testing::Values(Gpu::none, Gpu::render_node),
                         [](const auto& info) { return gpu_name(info.param); });

}  // namespace
}  // namespace orvane::test
