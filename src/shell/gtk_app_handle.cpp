/*
 * Carries the app's window operations onto the GTK main loop: events and exit are posted and
 * return at once, while set_fullscreen waits for its result through run_on_main.
 */
#include "shell/gtk_app_handle.hpp"

#include "shell/main_thread.hpp"
#include "shell/shell_core.hpp"

#include <fmt/format.h>

namespace orvane {

App& GtkAppHandle::state() { return *core_.app; }

void GtkAppHandle::emit_event(std::string_view name, std::string payload_json) {
    // Taken here, on the reporting thread: the way to the window thread may take a while.
    post_to_main([&core = core_, name = std::string(name), payload = std::move(payload_json),
                  taken = EventBatch::Clock::now()] { deliver_event(core, name, payload, taken); });
}

void GtkAppHandle::exit_app(int code) {
    post_to_main([&core = core_, code] { request_exit(core, code); });
}

void GtkAppHandle::run_blocking(const std::function<void()>& work) { core_.blocking.run_and_wait(work); }

std::expected<void, std::string> GtkAppHandle::set_fullscreen(std::string_view window_label, bool on) {
    return run_on_main([&core = core_, label = std::string(window_label), on]() -> std::expected<void, std::string> {
        // Only the one window counts: with no window yet, or with another label, the call fails
        // with a message naming the label.
        if (!core.window || label != core.window_label)
            return std::unexpected(fmt::format("window {} not found", label));
        if (on) gtk_window_fullscreen(GTK_WINDOW(core.window));
        else gtk_window_unfullscreen(GTK_WINDOW(core.window));
        return {};
    });
}

// shared_from_this needs the handle to be owned by a shared_ptr already.
std::shared_ptr<AppHandle> GtkAppHandle::clone_handle() { return shared_from_this(); }

}  // namespace orvane
