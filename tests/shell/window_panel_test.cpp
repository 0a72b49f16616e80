// The real launcher's window in WebKit's default mode under Xvfb, at its first size: the picture
// behind the bottom panel shows blurred, on a machine without a GPU and on one with a render node.
#include "window_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

// The panel sits 24 px from the window's sides and bottom, inside a 1 px border, and holds its
// content 20 px below its top border.
constexpr int kMargin = 24;
constexpr int kPadding = 20;

const std::uint8_t* pixel(const WindowImage& image, int x, int y) {
    return &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
}

// The row of the panel's top border: the lowest row, above the bottom border and the panel's
// content, that is lighter than the row below it across nearly the whole panel.
int panel_top_border(const WindowImage& image) {
    const int left = kMargin + 8, right = image.width - kMargin - 8;
    for (int y = image.height - kMargin - 2 * kPadding; y > image.height / 2; --y) {
        int lighter = 0;
        for (int x = left; x < right; ++x) {
            const std::uint8_t* border = pixel(image, x, y);
            const std::uint8_t* inside = pixel(image, x, y + 1);
            lighter += border[1] >= inside[1] + 12 && border[2] >= inside[2] + 12;
        }
        if (lighter >= (right - left) * 9 / 10) return y;
    }
    return -1;
}

// The mean step between neighbouring pixels, across and down, per channel in levels of 0 to
// 255: how sharp the picture in the rectangle is.
double mean_step(const WindowImage& image, int x0, int y0, int x1, int y1) {
    double sum = 0;
    long n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t* p = pixel(image, x, y);
            for (const std::uint8_t* q : {x + 1 < x1 ? pixel(image, x + 1, y) : nullptr,
                                         y + 1 < y1 ? pixel(image, x, y + 1) : nullptr}) {
                if (!q) continue;
                for (int c = 0; c < 3; ++c) sum += std::abs(p[c] - q[c]);
                n += 3;
            }
        }
    return n ? sum / static_cast<double>(n) : -1;
}

class WindowPanel : public testing::TestWithParam<Gpu> {};

TEST_P(WindowPanel, ThePictureBehindThePanelIsBlurred) {
    const auto argv = on_machine(GetParam(), {launcher_binary()});
    if (!argv) GTEST_SKIP() << "no mount namespace here for a stand-in render node";
    LocalServer server;
    serve_build_to_install(server);
    server.start();
    TempDir home;
    Program launcher(*argv, window_env(home.path(), home / "data", server.url("/api/releases/latest")));
    const std::vector<std::string> found = wait_launcher_windows(launcher);
    ASSERT_EQ(found.size(), 1u);

    const WindowImage image = wait_main_button_drawn(found.front());
    ASSERT_EQ(image.width, 1000);
    ASSERT_EQ(image.height, 620);
    const int top = panel_top_border(image);
    ASSERT_GT(top, 0) << "no panel found";

    // The strip between the top border and the panel's content holds no text; left of the main
    // button's glow nothing but the picture shows through, and little of it, under the dark
    // gradient and the panel's colour: sharp, its cells' edges step it by 0.022 to 0.031 levels
    // on average, depending on the drift; blurred, by about 0.013.
    const double step = mean_step(image, kMargin + 5, top + 1, image.width * 3 / 5, top + 1 + kPadding);
    EXPECT_LE(step, 0.018) << "the panel's top strip, rows " << top + 1 << " to " << top + kPadding;
}

INSTANTIATE_TEST_SUITE_P(Machines, WindowPanel, testing::Values(Gpu::none, Gpu::render_node),
                         [](const auto& info) { return gpu_name(info.param); });

}  // namespace
}  // namespace orvane::test
