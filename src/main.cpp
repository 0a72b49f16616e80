// Start-up: the console mode (--status, --update) or the window.
#include "app/http_client.hpp"
#include "app/run_mode.hpp"
#include "install/console.hpp"

#if ORVANE_HAVE_SHELL
#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "app/steam_deck.hpp"
#include "platform/thread.hpp"
#include "shell/app_context.hpp"
#include "shell/shell_app.hpp"
#if ORVANE_HAVE_PAD
#include "pad/pad_reader.hpp"
#include <system_error>
#include <thread>
#endif
#include <optional>
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int FATAL_EXIT_CODE = 101;

[[noreturn]] void fatal(const char* message, const std::string& details) {
    std::fprintf(stderr, "%s: %s\n", message, details.c_str());
    std::fflush(stderr);
    std::exit(FATAL_EXIT_CODE);
}

#if ORVANE_HAVE_SHELL
constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// Runs once when the window exists: full screen on a Steam Deck, then the gamepad thread.
void setup_hook(orvane::AppHandle& handle) {
    if (orvane::is_steam_deck()) (void)handle.set_fullscreen("main", true);
#if ORVANE_HAVE_PAD
    try {
        std::thread(orvane::pad_reader_thread, handle.clone_handle()).detach();
    } catch (const std::system_error& e) {
        fatal("failed to spawn thread", e.what());
    }
#endif
}

[[noreturn]] void run_window(const orvane::RunMode& mode) {
    orvane::ShellBuilder builder;
    auto client = orvane::build_http_client();
    if (!client) fatal("http client", client.error());
    const bool autoplay = mode.autoplay;
    builder.manage_app_state(std::make_unique<orvane::App>(std::move(*client), autoplay));
    builder.set_setup_hook(setup_hook);
    builder.set_invoke_handler(orvane::dispatch_command_once);
    const orvane::PageAssets assets = orvane::embedded_page_assets();

    std::optional<orvane::AppContext> context;
    auto outcome = orvane::platform::run_thread_with_stack("app-context", CONTEXT_THREAD_STACK,
                                                           [&] { context = orvane::build_app_context(assets); });
    if (!outcome) fatal("unable to create thread with 8MiB stack", outcome.error());
    if (*outcome == orvane::platform::ThreadOutcome::Failed || !context) {
        std::fprintf(stderr, "the generated application context panicked during its creation\n");
        std::fflush(stderr);
        std::exit(FATAL_EXIT_CODE);
    }
#if ORVANE_LOG_PAGE_CONSOLE
    context->log_page_console = true;  // test builds: the page reports through its console
#endif

    auto app = builder.build(std::move(*context));
    if (!app) fatal("error while running the launcher", app.error());
    (*app)->run();
}
#endif

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    const orvane::RunMode mode = orvane::parse_run_mode(args);
    if (mode.console) {
        auto client = orvane::build_http_client();
        if (!client) fatal("http client", client.error());
        const int code = orvane::run_command_line(*client, mode.update);
        std::fflush(stdout);
        std::fflush(stderr);
        std::exit(code);
    }
#if ORVANE_HAVE_SHELL
    run_window(mode);
#else
    std::fprintf(stderr, "orvane-launcher: the window is not part of this build; use --status or --update\n");
    return 1;
#endif
}
