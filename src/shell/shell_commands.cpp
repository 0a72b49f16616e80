// The shell's own commands that the page uses: its window and its event subscriptions.
#include "shell/bridge.hpp"
#include "shell/gtk_app_handle.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_response.hpp"
#include "shell/permissions.hpp"
#include "shell/shell_core.hpp"

#include <fmt/format.h>

namespace orvane {
namespace {

// The prefixes are cut off so that each handler sees only the operation name, such as "minimize".
constexpr std::string_view WINDOW_PREFIX = "plugin:window|";
constexpr std::string_view EVENT_PREFIX = "plugin:event|";

CommandResult window_command(ShellCore& core, std::string_view op, const nlohmann::json& args) {
    // The window is null once it has been destroyed, and every operation then fails with this
    // text.
    if (!core.window) return std::unexpected(fmt::format("window {} not found", core.window_label));
    GtkWindow* w = GTK_WINDOW(core.window);
    if (op == "minimize") {
        gtk_window_iconify(w);
    } else if (op == "unminimize") {
        gtk_window_deiconify(w);
    } else if (op == "set_focus") {
        gtk_window_present(w);
        if (core.view) gtk_widget_grab_focus(GTK_WIDGET(core.view));
    } else if (op == "set_fullscreen") {
        auto value = take_bool_arg(args, "set_fullscreen", "value");
        if (!value) return std::unexpected(value.error());
        // Bridge calls arrive on the main thread, where the handle acts at once.
        if (auto done = core.handle->set_fullscreen(core.window_label, *value); !done)
            return std::unexpected(done.error());
    } else if (op == "is_fullscreen") {
        // Reports the flag kept by on_window_state, not a fresh query of GTK.
        return core.fullscreen ? "true" : "false";
    } else if (op == "close") {
        // After this answer has gone out: closing ends the launcher.
        post_to_main([&core] {
            // The window is checked again because it may have been destroyed between posting and
            // running.
            if (core.window) gtk_window_close(GTK_WINDOW(core.window));
        });
    } else {
        return std::unexpected(shell_command_unsupported_text(std::string(WINDOW_PREFIX) + std::string(op)));
    }
    // Each result is JSON text; operations that return nothing answer with "null".
    return "null";
}

// Only checks the arguments; the page keeps the handlers. Listen with handler 7 answers "7", which
// the page uses as the event id, and unlisten answers "null".
CommandResult event_command(std::string_view op, const nlohmann::json& args) {
    if (op != "listen" && op != "unlisten")
        return std::unexpected(shell_command_unsupported_text(std::string(EVENT_PREFIX) + std::string(op)));
    auto event = take_string_arg(args, op, "event");
    if (!event) return std::unexpected(event.error());
    // A name such as "app:ready" passes, while one with a space or a '.' is refused with this
    // argument error.
    if (!is_valid_event_name(*event))
        return std::unexpected(argument_error_text(
            op, "event", "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
    // listen reads the "handler" argument and unlisten reads "eventId", each as an unsigned 64-bit
    // number.
    auto id = take_u64_arg(args, op, op == "listen" ? "handler" : "eventId");
    if (!id) return std::unexpected(id.error());
    // The page keeps its handlers; every event goes to all of them.
    return op == "listen" ? std::to_string(*id) : std::string("null");
}

}  // namespace

// Assumes the caller has already passed the permission check; this function only routes the call
// by its prefix and always calls answer exactly once.
void run_shell_command(ShellCore& core, const std::string& cmd, const nlohmann::json& args,
                       const std::function<void(CommandResult)>& answer) {
    const std::string_view name = cmd;
    if (name.starts_with(WINDOW_PREFIX)) answer(window_command(core, name.substr(WINDOW_PREFIX.size()), args));
    else if (name.starts_with(EVENT_PREFIX)) answer(event_command(name.substr(EVENT_PREFIX.size()), args));
    else answer(std::unexpected(shell_command_unsupported_text(name)));
}

bool is_local_page(std::string_view uri) {
    const std::string origin = fmt::format("{}://{}/", PAGE_SCHEME, PAGE_HOST);
    return uri.starts_with(origin);
}

bool is_allowed_navigation(std::string_view uri) {
    // WebKit does not say which frame a navigation is for, and "about:" documents take the top
    // frame as well as inner ones: only the launcher's own pages load, in any frame.
    return is_local_page(uri);
}

void handle_bridge_call(ShellCore& core, std::string cmd, nlohmann::json args,
                        std::function<void(CommandResult)> answer) {
    // The origin is judged by the last committed top-level URI, not by the message itself.
    const OriginKind origin = is_local_page(core.committed_uri) ? OriginKind::Local : OriginKind::Remote;
    if (origin != OriginKind::Local) {
        answer(std::unexpected(remote_page_refused_text(cmd)));
        return;
    }
    if (is_shell_command(cmd)) {
        if (!is_permitted(cmd, core.window_label, origin)) {
            answer(std::unexpected(shell_command_refused_text(cmd, core.window_label)));
            return;
        }
        // Shell commands never reach invoke_handler, even when it knows the name.
        run_shell_command(core, cmd, args, answer);
        return;
    }
    // cmd is moved into the request, so the refusal below reads the name from request.name.
    CommandRequest request{std::move(cmd), std::move(args), core.handle, answer};
    // A handler that returns false has not taken the request, and the caller answers here instead;
    // when it returns true, the answer is the handler's job.
    if (!core.invoke_handler || !core.invoke_handler(request, core.tasks))
        answer(std::unexpected(command_not_found_text(request.name)));
}

void send_waiting_events(ShellCore& core) {
    // A pending batch timer is cancelled so the batch taken here is not sent a second time when it
    // fires.
    if (core.events_timer) g_source_remove(core.events_timer);
    core.events_timer = 0;
    // take() empties the batch, so each event is evaluated in the page once.
    const std::string script = core.events.take();
    if (!core.view || script.empty()) return;
    webkit_web_view_evaluate_javascript(core.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void deliver_event(ShellCore& core, std::string_view name, std::string_view payload_json,
                   EventBatch::Clock::time_point taken) {
    // With no view, events are dropped, not queued.
    if (!core.view) return;
    // When add reports that the batch must go now, it is sent at once; otherwise one timer is
    // started for the batch, and later events join it.
    if (core.events.add(name, payload_json, taken)) {
        send_waiting_events(core);
    } else if (!core.events_timer) {
        const bool in_front = core.window && gtk_window_is_active(GTK_WINDOW(core.window));
        // The delay is EVENT_BATCH_DELAY while the window is active and EVENT_BATCH_DELAY_AWAY
        // otherwise, so the page gets its events at a different pace when it is not in front.
        const auto delay = in_front ? EVENT_BATCH_DELAY : EVENT_BATCH_DELAY_AWAY;
        core.events_timer = g_timeout_add(static_cast<guint>(delay.count()), [](gpointer data) {
            auto& c = *static_cast<ShellCore*>(data);
            // Clearing the id before sending keeps send_waiting_events from removing a source that
            // is already ending.
            c.events_timer = 0;  // the source ends with this call
            send_waiting_events(c);
            return G_SOURCE_REMOVE;
        }, &core);
    }
}

void request_exit(ShellCore& core, int code) {
    // The first exit code wins; later calls neither change it nor quit the loop again.
    if (core.exit_code) return;
    core.exit_code = code;
    gtk_main_quit();
}

}  // namespace orvane
