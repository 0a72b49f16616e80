#pragma once
// The shell's state, shared by the window's signal handlers, the bridge and the app handle.
// Everything GTK in it is touched on the window thread only.
#include "app/app.hpp"
#include "shell/app_context.hpp"
#include "shell/event_batch.hpp"
#include "shell/shell_app.hpp"
#include "shell/thread_pools.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class GtkAppHandle;

struct ShellCore {
    std::unique_ptr<App> app;
    AppContext context;
    InvokeHandler invoke_handler;
    TaskPool tasks;
    BlockingPool blocking;
    std::shared_ptr<GtkAppHandle> handle;
    std::string bridge_token;  // known to the top frame's bridge script only

    // Window thread only.
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string window_label;
    std::string committed_uri;  // the page whose calls are judged
    bool fullscreen = false;
    int last_width = -1;
    int last_height = -1;
    EventBatch events;
    guint events_timer = 0;  // the waiting events' delivery, when one is due
    std::optional<int> exit_code;
};

// Sends an event taken at `taken` to the page, at once or with the progress reports of the
// next moment (window thread).
void deliver_event(ShellCore& core, std::string_view name, std::string_view payload_json,
                   EventBatch::Clock::time_point taken = EventBatch::Clock::now());

// Sends the events that wait for others now, so that whatever follows comes after them
// (window thread).
void send_waiting_events(ShellCore& core);

// Ends the event loop with this code once; the first request wins (window thread).
void request_exit(ShellCore& core, int code);

// The bridge's handling of one call (window thread); `answer` may be called later from any thread.
void handle_bridge_call(ShellCore& core, std::string cmd, nlohmann::json args,
                        std::function<void(CommandResult)> answer);

// The shell's own window and event commands, already admitted by the permission table.
void run_shell_command(ShellCore& core, const std::string& cmd, const nlohmann::json& args,
                       const std::function<void(CommandResult)>& answer);

// Whether a page address is one of the launcher's own pages.
bool is_local_page(std::string_view uri);

// Whether the window may load this address: the launcher's own pages only.
bool is_allowed_navigation(std::string_view uri);

}  // namespace orvane
