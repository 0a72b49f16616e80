/*
 * Checks that build_app_context describes the launcher's identity, its single main window, content
 * policy, bridge and permissions, and that window icons decode from PNG data. The context is built
 * from embedded_page_assets and keeps views into them rather than copies. read_window_icons drops
 * any entry it cannot decode instead of failing as a whole.
 */
#include "shell/app_context.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(AppContext, DescribesTheLauncherAndItsOneWindow) {
    const PageAssets assets = embedded_page_assets();
    const AppContext c = build_app_context(assets);
    EXPECT_EQ(c.identity.product_name, "Orvane Launcher");
    EXPECT_EQ(c.identity.identifier, "com.orvane.launcher");
    EXPECT_EQ(semantic_version_text(c.identity.version), "0.1.711");
    ASSERT_EQ(c.windows.size(), 1u);
    const WindowConfig& w = c.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Orvane");
    EXPECT_EQ(std::pair(w.width, w.height), std::pair(1000, 620));
    EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(820, 520));
    EXPECT_TRUE(w.center && w.resizable && w.visible && w.focus);
    EXPECT_FALSE(w.fullscreen || w.zoom_hotkeys_enabled || w.incognito);
    EXPECT_EQ(c.content_security_policy,
              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self'");
    EXPECT_TRUE(c.page_bridge);
    // Adding or removing a permission in the context changes this expected count.
    EXPECT_EQ(c.permissions.size(), 97u);
    EXPECT_FALSE(c.log_page_console);
    // The page files are referred to, not copied.
    EXPECT_EQ(c.assets.get("/index.html")->data(), assets.get("/index.html")->data());
}

// The four icons double in size from 32, so each rgba buffer holds width × height × 4 bytes: 4096
// for 32 px up to 262144 for 256 px.
TEST(AppContext, WindowIconsAreReadFromTheEmbeddedPngs) {
    const auto icons = read_window_icons(embedded_window_icons());
    ASSERT_EQ(icons.size(), 4u);
    int size = 32;
    for (const auto& icon : icons) {
        EXPECT_EQ(icon.width, size);
        EXPECT_EQ(icon.height, size);
        ASSERT_EQ(icon.rgba.size(), static_cast<std::size_t>(size * size * 4));
        // The fixture's corner is opaque #33aa77.
        EXPECT_EQ(icon.rgba[0], 0x33);
        EXPECT_EQ(icon.rgba[1], 0xaa);
        EXPECT_EQ(icon.rgba[2], 0x77);
        EXPECT_EQ(icon.rgba[3], 0xff);
        size *= 2;
    }
}

// Bytes that are not a PNG, a real PNG cut to half its length and an empty span all fail to
// decode, and each is dropped, leaving an empty result.
TEST(AppContext, UnreadableIconsAreLeftOut) {
    static const unsigned char not_png[] = {'G', 'I', 'F', '8', '9', 'a'};
    const std::string real = test::read_file(std::filesystem::path(ORVANE_FIXTURES_DIR) / "icons/icon-32.png");
    const std::vector<unsigned char> cut(real.begin(), real.begin() + static_cast<std::ptrdiff_t>(real.size() / 2));
    const EmbeddedIcon icons[] = {{"bad", not_png}, {"cut", cut}, {"empty", {}}};
    EXPECT_TRUE(read_window_icons(icons).empty());
}

}  // namespace
}  // namespace orvane
