/*
 * Records the window thread and queues work on the GLib main loop from any thread.
 */
#include "shell/main_thread.hpp"

#include <glib.h>

#include <memory>
#include <thread>

namespace orvane {
namespace {

std::thread::id& main_thread_id() {
    // Until mark_main_thread runs, the id names no thread, so on_main_thread is false everywhere.
    static std::thread::id id;
    return id;
}

}  // namespace

void mark_main_thread() { main_thread_id() = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id(); }

void post_to_main(std::function<void()> work) {
    // The heap copy is freed by the destroy callback once the source is removed.
    auto* boxed = new std::function<void()>(std::move(work));
    // Idle sources of one priority run in the order they were added.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace orvane
