#pragma once
// The AppHandle of the GTK shell: every window operation is carried onto the main loop.
#include "app/app_handle.hpp"

#include <memory>

namespace orvane {

struct ShellCore;

class GtkAppHandle : public AppHandle, public std::enable_shared_from_this<GtkAppHandle> {
public:
    explicit GtkAppHandle(ShellCore& core) : core_(core) {}

    App& state() override;
    void emit_event(std::string_view name, std::string payload_json) override;
    void exit_app(int code) override;
    void run_blocking(const std::function<void()>& work) override;
    std::expected<void, std::string> set_fullscreen(std::string_view window_label, bool on) override;
    std::shared_ptr<AppHandle> clone_handle() override;

private:
    // The core lives until the process ends.
    ShellCore& core_;
};

}  // namespace orvane
