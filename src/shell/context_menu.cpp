#include "shell/context_menu.hpp"

#include "platform/env.hpp"

#include <cstdio>
#include <string>

namespace orvane {
namespace {

// Test-only: with ORVANE_TEST_CONTEXT_MENU set, each menu the view is about to show is
// written to standard error as one line of its items' action names ("none" when no menu
// shows), so that a test can read what a right-click offers.
void report_menu(WebKitContextMenu* menu, bool shown) {
    static const bool enabled = platform::env_var_os("ORVANE_TEST_CONTEXT_MENU").has_value();
    if (!enabled) return;
    std::string line = "context menu:";
    auto* actions = static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
    for (GList* item = shown ? webkit_context_menu_get_items(menu) : nullptr; item; item = item->next) {
        const auto action = webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data));
        const GEnumValue* value = g_enum_get_value(actions, action);
        line += ' ';
        line += value ? value->value_nick : std::to_string(static_cast<int>(action));
    }
    g_type_class_unref(actions);
    if (!shown) line += " none";
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// Items that do nothing in this window. The page has nowhere to go back to, and a reload or
// an opened link makes it forget what it shows (a running install among it); the navigation
// rules refuse every new window; and no dialog asks where to save a download. What copies (a
// selection, a picture, a link's address) stays.
bool does_nothing_here(WebKitContextMenuAction action) {
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        return true;
    default:
        return false;
    }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
    for (GList* item = webkit_context_menu_get_items(menu); item;) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        item = item->next;  // before the entry goes
        if (does_nothing_here(webkit_context_menu_item_get_stock_action(entry))) webkit_context_menu_remove(menu, entry);
    }
    bool shown = false;
    for (GList* item = webkit_context_menu_get_items(menu); item && !shown; item = item->next)
        shown = !webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(item->data));
    report_menu(menu, shown);
    return shown ? FALSE : TRUE;  // TRUE: no menu at all
}

}  // namespace

void connect_context_menu(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace orvane
