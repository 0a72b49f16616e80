// The window mode, built as a module of its own so that the console mode never loads
// GTK and WebKit: their libraries alone cost several times the whole console run.
#include "app/app.hpp"
#include "commands/dispatch.hpp"
#include "common/fatal.hpp"
#include "net/http_client.hpp"
#include "pad/pad_reader.hpp"
#include "platform/steam_deck.hpp"
#include "platform/thread.hpp"
#include "shell/app_context.hpp"
#include "shell/shell_app.hpp"
#include <system_error>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

using orvane::fatal;
using orvane::FATAL_EXIT_CODE;

constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// Runs once when the window exists: full screen on a Steam Deck, then the gamepad thread.
void setup_hook(orvane::AppHandle& handle) {
    if (orvane::is_steam_deck()) (void)handle.set_fullscreen("main", true);
    try {
        std::thread(orvane::pad_reader_thread, handle.clone_handle()).detach();
    } catch (const std::system_error& e) {
        fatal("failed to spawn thread", e.what());
    }
}

}  // namespace

// The window mode's entry, looked up by the launcher after it loads this module.
extern "C" [[gnu::visibility("default")]] [[noreturn]] void orvane_window_main(bool autoplay) {
    orvane::ShellBuilder builder;
    auto client = orvane::build_http_client();
    if (!client) fatal("http client", client.error());
    builder.manage_app_state(std::make_unique<orvane::App>(std::move(*client), autoplay));
    builder.set_setup_hook(setup_hook);
    builder.set_invoke_handler(orvane::dispatch_command);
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
    std::exit(0);  // the shell ends the process itself; this is never reached
}
