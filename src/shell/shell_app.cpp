/*
 * Builds and runs the GTK window that hosts the WebKit view of the embedded page.
 * ShellBuilder::build initialises GTK, fills a ShellCore, and creates the web context, the view
 * and the window. It then runs the setup hook, and ShellApp::run shows the window and enters
 * gtk_main. Every callback receives the same ShellCore pointer as its user data, so that core must
 * outlive the window. Page messages flow through on_script_message into handle_bridge_call, and
 * their answers come back through ReplySlot on the window thread. Requests for the page's scheme
 * are served from the assets by on_page_request.
 */
#include "shell/shell_app.hpp"

#include "shell/bridge.hpp"
#include "shell/context_menu.hpp"
#include "shell/gtk_app_handle.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_response.hpp"
#include "shell/shell_core.hpp"

#include <fmt/format.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>

namespace orvane {
namespace {

// One page call's way back. The reply object belongs to the window thread, so it is
// answered and released there whatever thread finishes the command.
class ReplySlot {
public:
    // Takes its own references on the reply and the JS context, so they live as long as the last
    // shared_ptr to the slot, even on a worker thread.
    ReplySlot(WebKitScriptMessageReply* reply, JSCContext* js)
        : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
    ReplySlot(const ReplySlot&) = delete;
    ReplySlot& operator=(const ReplySlot&) = delete;
    // The last owner may be a task thread. The references are then released through post_to_main,
    // with the raw pointers copied into the lambda because the slot itself is gone by then.
    ~ReplySlot() {
        auto release = [reply = reply_, js = js_] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        };
        if (on_main_thread()) release();
        else post_to_main(release);
    }

    // The command's answer comes after every event it sent, also those waiting for others.
    static void send(const std::shared_ptr<ReplySlot>& slot, const CommandResult& result, ShellCore& core) {
        // The reply text is built on the calling thread; only the delivery to WebKit runs on the
        // window thread.
        auto deliver = [slot, &core, text = bridge_reply(result)] {
            // A second answer for the same call is dropped, because a WebKit reply can be returned
            // only once.
            if (slot->answered_) return;
            slot->answered_ = true;
            // Flushing the batched events before returning the value is what puts the answer after
            // every event sent earlier.
            send_waiting_events(core);
            JSCValue* value = jsc_value_new_string(slot->js_, text.c_str());
            webkit_script_message_reply_return_value(slot->reply_, value);
            g_object_unref(value);
        };
        if (on_main_thread()) deliver();
        else post_to_main(deliver);
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* js_;
    bool answered_ = false;  // window thread only
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto& core = *static_cast<ShellCore*>(data);
    // The shared slot lets the answer be copied into callbacks that may finish on any thread.
    auto slot = std::make_shared<ReplySlot>(reply, jsc_value_get_context(value));
    auto answer = [slot, &core](CommandResult result) { ReplySlot::send(slot, result, core); };
    if (!jsc_value_is_string(value)) {
        answer(std::unexpected("malformed bridge message"));
        // Returning TRUE tells WebKit the handler has taken the message and will answer through
        // the reply.
        return TRUE;
    }
    char* raw = jsc_value_to_string(value);
    // A null conversion is parsed as an empty string, which parse_bridge_message can then reject
    // with its own error.
    auto call = parse_bridge_message(raw ? raw : "");
    g_free(raw);
    if (!call) {
        answer(std::unexpected(call.error()));
        return TRUE;
    }
    // Only the top frame's bridge knows the token; a sub-frame's own document is not the page.
    if (call->token != core.bridge_token) {
        answer(std::unexpected(remote_page_refused_text(call->cmd)));
        return TRUE;
    }
    handle_bridge_call(core, std::move(call->cmd), std::move(call->args), std::move(answer));
    return TRUE;
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& core = *static_cast<ShellCore*>(data);
    std::string host;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // If the URL is not of the page's scheme, a 404 is built here without touching the assets.
    auto path = page_url_path(uri ? uri : "", host);
    PageResponse r = path ? page_response(core.context.assets, core.context.content_security_policy, host, *path)
                          : PageResponse{404, "text/plain; charset=utf-8", std::nullopt, "Not found"};
    // g_bytes_new copies the body, so the local PageResponse may go out of scope once the request
    // is finished.
    GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The content type is sent again in the header set because set_http_headers gives the response
    // these headers; the CSP travels only this way.
    soup_message_headers_append(headers, "Content-Type", r.content_type.c_str());
    if (r.csp) soup_message_headers_append(headers, "Content-Security-Policy", r.csp->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The response and stream references are dropped after finishing; WebKit holds its own while
    // it reads.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& core = *static_cast<ShellCore*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
        const char* uri = webkit_web_view_get_uri(view);
        // The committed URI is what handle_bridge_call later tests to decide whether calls come
        // from a local page.
        core.committed_uri = uri ? uri : "";
    }
}

// The window shows the launcher's own page and nothing else: a dropped file or link, a script
// or a link never takes it elsewhere, and no second window opens. Drops are thereby taken
// without a navigation.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Other decision types, such as responses, are left to WebKit by returning FALSE.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && is_allowed_navigation(uri)) return FALSE;  // WebKit's own decision: load it
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_size_allocate(GtkWidget* widget, GdkRectangle* area, gpointer data) {
    auto& core = *static_cast<ShellCore*>(data);
    // Allocations repeat with an unchanged size, and those send no event.
    if (area->width == core.last_width && area->height == core.last_height) return;
    core.last_width = area->width;
    core.last_height = area->height;
    const int scale = gtk_widget_get_scale_factor(widget);
    // The size is sent in device pixels. For example, 800 by 600 at scale factor 2 is sent as
    // width 1600 and height 1200.
    deliver_event(core, RESIZED_EVENT,
                  fmt::format("{{\"width\":{},\"height\":{}}}", area->width * scale, area->height * scale));
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto& core = *static_cast<ShellCore*>(data);
    core.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    // FALSE lets GTK's default handling of the state change go on.
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto& core = *static_cast<ShellCore*>(data);
    // With the pointers cleared, later window commands answer "window ... not found" and events
    // are no longer delivered.
    core.window = nullptr;
    core.view = nullptr;
    request_exit(core, 0);
}

// Joins base and identifier with the platform separator, for example the user data directory plus
// "app.id".
std::string profile_dir(const char* base, const std::string& identifier) {
    char* dir = g_build_filename(base, identifier.c_str(), nullptr);
    std::string out = dir;
    g_free(dir);
    return out;
}

// Keeps the page's storage and cache in directories named after the app identifier under the
// user's data and cache directories, so apps with different identifiers do not share them.
WebKitWebContext* make_web_context(ShellCore& core) {
    const std::string& id = core.context.identity.identifier;
    const std::string data_dir = profile_dir(g_get_user_data_dir(), id);
    const std::string cache_dir = profile_dir(g_get_user_cache_dir(), id);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                     "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    const std::string scheme(PAGE_SCHEME);
    // Recent WebKit sends top-level loads of an unregistered scheme elsewhere.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // Every request for the scheme is served by on_page_request with the core as its data.
    webkit_web_context_register_uri_scheme(web, scheme.c_str(), on_page_request, &core, nullptr);
    return web;
}

WebKitWebView* make_web_view(ShellCore& core, WebKitWebContext* web) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Without page_bridge there is no message handler and no injected script, so the page has no
    // way to call commands.
    if (core.context.page_bridge) {
        const std::string handler(BRIDGE_HANDLER_NAME);
        const std::string signal = "script-message-with-reply-received::" + handler;
        g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), &core);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
        // The script carries the secret token and is injected only into the top frame at document
        // start, so only the top frame's bridge can send it.
        const std::string source = bridge_script(core.bridge_token);
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager",
                                              content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, core.context.log_page_console);
    // One way of drawing on every machine: WebKit's compositing leaves parts of the window
    // undrawn after another window has passed over it, and without a GPU it runs OpenGL on the
    // processor, which costs several cores. The page repaints about once a second, which
    // costs little drawn on the processor.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // WebKitGTK binds no zoom keys of its own, so zoom_hotkeys_enabled off needs nothing here.
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &core);
    g_signal_connect(view, "size-allocate", G_CALLBACK(on_size_allocate), &core);
    connect_context_menu(view);
    return view;
}

void set_window_icons(GtkWindow* window, const std::vector<WindowIcon>& icons) {
    GList* list = nullptr;
    for (const auto& icon : icons) {
        GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
        GdkPixbuf* pixbuf =
            gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
        // The pixbuf keeps its own reference to the bytes, so this one is dropped at once.
        g_bytes_unref(bytes);
        list = g_list_append(list, pixbuf);
    }
    if (list) gtk_window_set_icon_list(window, list);
    // The window takes its own references to the pixbufs, so the list and its references are
    // released in every case.
    g_list_free_full(list, g_object_unref);
}

std::expected<void, std::string> create_window(ShellCore& core) {
    if (core.context.windows.empty()) return std::unexpected("no window configured");
    // Only the first configured window is created, and its label becomes the one the permission
    // checks use.
    const WindowConfig& config = core.context.windows.front();
    core.window_label = config.label;

    WebKitWebContext* web = make_web_context(core);
    core.view = make_web_view(core, web);
    g_object_unref(web);  // the view keeps it

    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    core.window = GTK_WIDGET(window);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    gtk_window_set_resizable(window, config.resizable);
    if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // The minimum is the content's, so it holds with any decorations around it.
    gtk_widget_set_size_request(GTK_WIDGET(core.view), config.min_width, config.min_height);
    set_window_icons(window, core.context.icons);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(core.view));
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), &core);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &core);
    if (config.fullscreen) gtk_window_fullscreen(window);

    const std::string url = fmt::format("{}://{}/{}", PAGE_SCHEME, PAGE_HOST, config.url);
    webkit_web_view_load_uri(core.view, url.c_str());
    return {};
}

// Shown once the setup hook has had its say, so that a window it puts into full screen
// opens that way.
void show_window(ShellCore& core) {
    if (!core.window || core.context.windows.empty()) return;
    const WindowConfig& config = core.context.windows.front();
    if (!config.visible) return;
    // The view is shown with the window; create_window only added it.
    gtk_widget_show_all(core.window);
    if (config.focus) {
        gtk_window_present(GTK_WINDOW(core.window));
        if (core.view) gtk_widget_grab_focus(GTK_WIDGET(core.view));
    }
}

}  // namespace

// Takes over the core that build filled in; the window and every callback already point into it.
ShellApp::ShellApp(std::unique_ptr<ShellCore> core) : core_(std::move(core)) {}
ShellApp::~ShellApp() = default;

void ShellApp::run() {
    show_window(*core_);
    // gtk_main returns after request_exit calls gtk_main_quit, which on_destroy also triggers.
    gtk_main();
    // std::_Exit runs no atexit handlers and flushes no stdio buffers, so the output is flushed
    // here by hand.
    std::fflush(stdout);
    std::fflush(stderr);
    // Detached threads (tasks, the gamepad reader) may still run: end without destructors.
    std::_Exit(core_->exit_code.value_or(0));
}

ShellBuilder::ShellBuilder() = default;
ShellBuilder::~ShellBuilder() = default;

void ShellBuilder::manage_app_state(std::unique_ptr<App> app) { app_ = std::move(app); }
void ShellBuilder::set_setup_hook(SetupHook hook) { setup_hook_ = std::move(hook); }
void ShellBuilder::set_invoke_handler(InvokeHandler handler) { invoke_handler_ = std::move(handler); }

std::expected<std::unique_ptr<ShellApp>, std::string> ShellBuilder::build(AppContext context) {
    // Without the app state build fails before GTK is touched.
    if (!app_) return std::unexpected("no application state was registered");
    // The program and application names are set before gtk_init_check, which uses them for the
    // display connection.
    g_set_prgname(context.identity.executable_name.c_str());
    g_set_application_name(context.identity.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("failed to initialize GTK: cannot open the display");
    // Marks the calling thread as the window thread that on_main_thread checks and post_to_main
    // targets.
    mark_main_thread();

    auto core = std::make_unique<ShellCore>();
    core->app = std::move(app_);
    core->context = std::move(context);
    core->invoke_handler = std::move(invoke_handler_);
    // The handle keeps a reference to the core, which is never moved from this heap allocation, so
    // that reference stays valid.
    core->handle = std::make_shared<GtkAppHandle>(*core);
    // The token must exist before create_window, because make_web_view embeds it in the injected
    // bridge script.
    core->bridge_token = new_bridge_token();
    if (auto made = create_window(*core); !made) return std::unexpected(made.error());
    // The hook runs after the window exists but before run shows it, so fullscreen or other state
    // it sets is in place on the first show.
    if (setup_hook_) setup_hook_(*core->handle);
    return std::make_unique<ShellApp>(std::move(core));
}

}  // namespace orvane
