#pragma once
// The web-view application shell: one GTK window with a WebKit web view showing the
// embedded page, the page bridge, events, and the runtime for the long commands.
#include "app/app.hpp"
#include "app/app_handle.hpp"
#include "commands/dispatch.hpp"
#include "shell/app_context.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace orvane {

struct ShellCore;

using SetupHook = std::function<void(AppHandle&)>;
using InvokeHandler = std::function<bool(CommandRequest&, TaskSpawner&)>;

class ShellApp {
public:
    explicit ShellApp(std::unique_ptr<ShellCore> core);
    ~ShellApp();
    ShellApp(const ShellApp&) = delete;
    ShellApp& operator=(const ShellApp&) = delete;

    // Shows the window and runs its event loop until it closes or exit_app is called, then
    // ends the process with the exit code.
    [[noreturn]] void run();

private:
    std::unique_ptr<ShellCore> core_;
};

class ShellBuilder {
public:
    ShellBuilder();
    ~ShellBuilder();
    ShellBuilder(const ShellBuilder&) = delete;
    ShellBuilder& operator=(const ShellBuilder&) = delete;

    // The shell keeps the state for the whole run and lends it to commands and threads.
    void manage_app_state(std::unique_ptr<App> app);
    void set_setup_hook(SetupHook hook);
    void set_invoke_handler(InvokeHandler handler);

    // Opens the display, creates the window "main" with its page and runs the setup hook.
    std::expected<std::unique_ptr<ShellApp>, std::string> build(AppContext context);

private:
    std::unique_ptr<App> app_;
    SetupHook setup_hook_;
    InvokeHandler invoke_handler_;
};

}  // namespace orvane
