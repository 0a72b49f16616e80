#pragma once
// The constant description of the application that start-up hands to the shell: who it
// is, its one window, the page's policy and permissions, the icon and the page files.
#include "commands/app_version.hpp"
#include "shell/page_assets.hpp"
#include "shell/permissions.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self'";

struct AppIdentity {
    std::string product_name;
    std::string executable_name;
    std::string package_name;
    SemanticVersion version;
    std::string identifier;
    std::string description;
    std::string authors;
};

struct WindowConfig {
    std::string label;
    std::string url;  // relative to the page's origin
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool center = false;
    bool resizable = true;
    bool visible = true;
    bool focus = true;
    bool fullscreen = false;
    bool zoom_hotkeys_enabled = false;
    bool incognito = false;
};

// One picture of the window icon, 4 bytes per pixel (red, green, blue, alpha), rows from the top.
struct WindowIcon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct AppContext {
    AppIdentity identity;
    std::vector<WindowConfig> windows;
    std::string content_security_policy;
    bool page_bridge = true;
    std::span<const PermissionEntry> permissions;
    std::vector<WindowIcon> icons;  // empty when none could be read
    PageAssets assets;
    // The page's console messages go to the terminal; only test builds turn it on.
    bool log_page_console = false;
};

AppContext build_app_context(const PageAssets& assets);

// The embedded PNG icons as pictures; unreadable ones are left out.
std::vector<WindowIcon> read_window_icons(std::span<const EmbeddedIcon> icons);

}  // namespace orvane
