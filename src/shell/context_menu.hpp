#pragma once
// The web view's right-click menu.
#include <webkit2/webkit2.h>

namespace orvane {

// Connects the web view's menu handler.
void connect_context_menu(WebKitWebView* view);

}  // namespace orvane
