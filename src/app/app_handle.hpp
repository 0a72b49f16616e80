#pragma once
// What commands and threads see of the window shell. The GTK shell marshals every call
// onto its main loop; tests use a fake that records events and exit requests.
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace orvane {

struct App;

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // The managed App; lives as long as the process.
    virtual App& state() = 0;

    // Sends an event with an already serialised JSON payload to every listener of the page.
    // Thread-safe.
    virtual void emit_event(std::string_view name, std::string payload_json) = 0;

    // Ends the application with this exit code (after the shell's own clean-up).
    virtual void exit_app(int code) = 0;

    // Runs work on the pool for blocking work and waits for it.
    virtual void run_blocking(const std::function<void()>& work) = 0;

    // Full screen for the window with this label.
    virtual std::expected<void, std::string> set_fullscreen(std::string_view window_label, bool on) = 0;

    // A second handle for a thread that outlives the current call.
    virtual std::shared_ptr<AppHandle> clone_handle() = 0;
};

// Runs work, which gives a std::expected<T, std::string>, on the pool for blocking work and
// waits for it; an exception out of the work becomes the error "task failed: ...".
template <class Work>
std::invoke_result_t<Work&> run_blocking_task(AppHandle& handle, Work&& work) {
    std::optional<std::invoke_result_t<Work&>> result;
    handle.run_blocking([&] {
        try {
            result.emplace(work());
        } catch (const std::exception& e) {
            result.emplace(std::unexpected(std::string("task failed: ") + e.what()));
        }
    });
    if (!result) return std::unexpected(std::string("the task did not run"));
    return std::move(*result);
}

}  // namespace orvane
