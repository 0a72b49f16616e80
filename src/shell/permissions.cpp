/*
 * Decides which of the shell's own "plugin:module|command" identifiers the page may call. A
 * constant table, sorted by identifier, gives each command the one window label and origin kind it
 * is granted to. is_permitted first checks the denied list, then binary-searches the table and
 * requires an exact match of both label and origin. Two compile-time assertions keep the table's
 * size and sort order fixed, and the binary search depends on the sort order.
 */
#include "shell/permissions.hpp"

#include <algorithm>

namespace orvane {
namespace {

// The core default set of every shell module, plus the five window operations the page
// needs (close, minimize, set_focus, set_fullscreen, unminimize), resolved to commands.
constexpr Grant MAIN_LOCAL{"main", OriginKind::Local};

// Every entry grants only the window "main" with a Local origin, so a call from any other label,
// or from a Remote page, is refused even when the command is listed.
constexpr PermissionEntry TABLE[] = {
    {"plugin:app|bundle_type", MAIN_LOCAL},
    {"plugin:app|identifier", MAIN_LOCAL},
    {"plugin:app|name", MAIN_LOCAL},
    {"plugin:app|register_listener", MAIN_LOCAL},
    {"plugin:app|remove_listener", MAIN_LOCAL},
    {"plugin:app|shell_version", MAIN_LOCAL},
    {"plugin:app|supports_multiple_windows", MAIN_LOCAL},
    {"plugin:app|version", MAIN_LOCAL},
    {"plugin:event|emit", MAIN_LOCAL},
    {"plugin:event|emit_to", MAIN_LOCAL},
    {"plugin:event|listen", MAIN_LOCAL},
    {"plugin:event|unlisten", MAIN_LOCAL},
    {"plugin:image|from_bytes", MAIN_LOCAL},
    {"plugin:image|from_path", MAIN_LOCAL},
    {"plugin:image|new", MAIN_LOCAL},
    {"plugin:image|rgba", MAIN_LOCAL},
    {"plugin:image|size", MAIN_LOCAL},
    {"plugin:menu|append", MAIN_LOCAL},
    {"plugin:menu|create_default", MAIN_LOCAL},
    {"plugin:menu|get", MAIN_LOCAL},
    {"plugin:menu|insert", MAIN_LOCAL},
    {"plugin:menu|is_checked", MAIN_LOCAL},
    {"plugin:menu|is_enabled", MAIN_LOCAL},
    {"plugin:menu|items", MAIN_LOCAL},
    {"plugin:menu|new", MAIN_LOCAL},
    {"plugin:menu|popup", MAIN_LOCAL},
    {"plugin:menu|prepend", MAIN_LOCAL},
    {"plugin:menu|remove", MAIN_LOCAL},
    {"plugin:menu|remove_at", MAIN_LOCAL},
    {"plugin:menu|set_accelerator", MAIN_LOCAL},
    {"plugin:menu|set_as_app_menu", MAIN_LOCAL},
    {"plugin:menu|set_as_help_menu_for_nsapp", MAIN_LOCAL},
    {"plugin:menu|set_as_window_menu", MAIN_LOCAL},
    {"plugin:menu|set_as_windows_menu_for_nsapp", MAIN_LOCAL},
    {"plugin:menu|set_checked", MAIN_LOCAL},
    {"plugin:menu|set_enabled", MAIN_LOCAL},
    {"plugin:menu|set_icon", MAIN_LOCAL},
    {"plugin:menu|set_text", MAIN_LOCAL},
    {"plugin:menu|text", MAIN_LOCAL},
    {"plugin:path|basename", MAIN_LOCAL},
    {"plugin:path|dirname", MAIN_LOCAL},
    {"plugin:path|extname", MAIN_LOCAL},
    {"plugin:path|is_absolute", MAIN_LOCAL},
    {"plugin:path|join", MAIN_LOCAL},
    {"plugin:path|normalize", MAIN_LOCAL},
    {"plugin:path|resolve", MAIN_LOCAL},
    {"plugin:path|resolve_directory", MAIN_LOCAL},
    {"plugin:resources|close", MAIN_LOCAL},
    {"plugin:tray|get_by_id", MAIN_LOCAL},
    {"plugin:tray|new", MAIN_LOCAL},
    {"plugin:tray|remove_by_id", MAIN_LOCAL},
    {"plugin:tray|set_icon", MAIN_LOCAL},
    {"plugin:tray|set_icon_as_template", MAIN_LOCAL},
    {"plugin:tray|set_icon_with_as_template", MAIN_LOCAL},
    {"plugin:tray|set_menu", MAIN_LOCAL},
    {"plugin:tray|set_show_menu_on_left_click", MAIN_LOCAL},
    {"plugin:tray|set_temp_dir_path", MAIN_LOCAL},
    {"plugin:tray|set_title", MAIN_LOCAL},
    {"plugin:tray|set_tooltip", MAIN_LOCAL},
    {"plugin:tray|set_visible", MAIN_LOCAL},
    {"plugin:webview|get_all_webviews", MAIN_LOCAL},
    {"plugin:webview|internal_toggle_devtools", MAIN_LOCAL},
    {"plugin:webview|webview_position", MAIN_LOCAL},
    {"plugin:webview|webview_size", MAIN_LOCAL},
    {"plugin:window|activity_name", MAIN_LOCAL},
    {"plugin:window|available_monitors", MAIN_LOCAL},
    {"plugin:window|close", MAIN_LOCAL},
    {"plugin:window|current_monitor", MAIN_LOCAL},
    {"plugin:window|cursor_position", MAIN_LOCAL},
    {"plugin:window|get_all_windows", MAIN_LOCAL},
    {"plugin:window|inner_position", MAIN_LOCAL},
    {"plugin:window|inner_size", MAIN_LOCAL},
    {"plugin:window|internal_toggle_maximize", MAIN_LOCAL},
    {"plugin:window|is_always_on_top", MAIN_LOCAL},
    {"plugin:window|is_closable", MAIN_LOCAL},
    {"plugin:window|is_decorated", MAIN_LOCAL},
    {"plugin:window|is_enabled", MAIN_LOCAL},
    {"plugin:window|is_focused", MAIN_LOCAL},
    {"plugin:window|is_fullscreen", MAIN_LOCAL},
    {"plugin:window|is_maximizable", MAIN_LOCAL},
    {"plugin:window|is_maximized", MAIN_LOCAL},
    {"plugin:window|is_minimizable", MAIN_LOCAL},
    {"plugin:window|is_minimized", MAIN_LOCAL},
    {"plugin:window|is_resizable", MAIN_LOCAL},
    {"plugin:window|is_visible", MAIN_LOCAL},
    {"plugin:window|minimize", MAIN_LOCAL},
    {"plugin:window|monitor_from_point", MAIN_LOCAL},
    {"plugin:window|outer_position", MAIN_LOCAL},
    {"plugin:window|outer_size", MAIN_LOCAL},
    {"plugin:window|primary_monitor", MAIN_LOCAL},
    {"plugin:window|scale_factor", MAIN_LOCAL},
    {"plugin:window|scene_identifier", MAIN_LOCAL},
    {"plugin:window|set_focus", MAIN_LOCAL},
    {"plugin:window|set_fullscreen", MAIN_LOCAL},
    {"plugin:window|theme", MAIN_LOCAL},
    {"plugin:window|title", MAIN_LOCAL},
    {"plugin:window|unminimize", MAIN_LOCAL},
};

// The build fails if an entry is added or removed without updating this count.
static_assert(std::size(TABLE) == 97);
// std::lower_bound in is_permitted gives wrong answers on an unsorted table, so any entry out of
// byte order stops the build here.
static_assert(std::is_sorted(std::begin(TABLE), std::end(TABLE),
                             [](const PermissionEntry& a, const PermissionEntry& b) { return a.identifier < b.identifier; }));

}  // namespace

// The span refers to the static table, so it stays valid for the whole run.
std::span<const PermissionEntry> permission_table() { return TABLE; }

// Returns an empty span, so the denied check in is_permitted never refuses anything as the list
// stands.
std::span<const std::string_view> denied_commands() { return {}; }

// The denied list is checked first so that it overrides any grant in the table.
bool is_permitted(std::string_view identifier, std::string_view window_label, OriginKind origin) {
    if (std::find(denied_commands().begin(), denied_commands().end(), identifier) != denied_commands().end())
        return false;
    // The comparator compares entries with a bare identifier, so the search needs no
    // PermissionEntry built from the argument.
    auto it = std::lower_bound(std::begin(TABLE), std::end(TABLE), identifier,
                               [](const PermissionEntry& e, std::string_view id) { return e.identifier < id; });
    // An unknown identifier is refused. The returned position is only a candidate until its
    // identifier equals the argument exactly.
    if (it == std::end(TABLE) || it->identifier != identifier) return false;
    // The window label is compared as plain text, with no patterns, and the origin kind must match
    // as well.
    return it->grant.window == window_label && it->grant.origin == origin;
}

}  // namespace orvane
