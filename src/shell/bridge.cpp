/*
 * Produces the page side of the bridge and the JSON that crosses it. bridge_script yields the
 * injected script with its token filled in, and parse_bridge_message reads each message that
 * script posts. bridge_reply shapes a command's result as the {ok} or {error} object that the
 * script's invoke turns into a resolved or rejected promise, and bridge_emit_script wraps an event
 * for the script's __launcherEmit.
 */
#include "shell/bridge.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <random>

namespace orvane {

using nlohmann::json;

std::string bridge_script(std::string_view token) {
    // invoke posts {cmd, args, token} and reads the reply. listen records the handler before
    // asking the shell and drops it again if the shell refuses. emit walks a copy of the
    // listeners, so a handler may unlisten while it runs. The script defines nothing when
    // __launcher already exists or the message handler is missing.
    static constexpr std::string_view script = R"JS((() => {
  'use strict';
  const token = '@TOKEN@';
  if (Object.prototype.hasOwnProperty.call(window, '__launcher')) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orvane;
  if (!channel) return;
  // Taken now, so that later changes to the globals cannot redirect the calls.
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const hasOwn = Object.prototype.hasOwnProperty;
  const listeners = new Map();
  let nextId = 1;

  function invoke(cmd, args) {
    let message;
    try {
      message = stringify({ cmd: String(cmd), args: args === undefined ? {} : args, token });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(message).then((reply) => {
      const answer = parse(reply);
      if (hasOwn.call(answer, 'error')) throw answer.error;
      return answer.ok;
    }, (e) => {
      throw (e && e.message) ? e.message : String(e);
    });
  }

  function listen(event, handler) {
    const name = String(event);
    const id = nextId++;
    // Known before the shell answers, so that no event in between is lost.
    listeners.set(id, { event: name, handler });
    return invoke('plugin:event|listen', { event: name, handler: id }).then(() => () => {
      if (!listeners.delete(id)) return Promise.resolve();
      return invoke('plugin:event|unlisten', { event: name, eventId: id });
    }, (e) => {
      listeners.delete(id);
      throw e;
    });
  }

  // `time`: when the launcher took the event, in milliseconds of its monotonic clock. It is
  // passed on as it is: the page may run this long after it was sent.
  function emit(event, payloadText, time) {
    let payload;
    try {
      payload = parse(payloadText);
    } catch (e) {
      return;
    }
    for (const [id, entry] of Array.from(listeners)) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event, id, payload, time });
      } catch (e) {
        console.error(e);
      }
    }
  }

  const windowCommand = (name) => (args) => invoke('plugin:window|' + name, args);
  const mainWindow = Object.freeze({
    label: 'main',
    minimize: () => windowCommand('minimize')(),
    unminimize: () => windowCommand('unminimize')(),
    setFocus: () => windowCommand('set_focus')(),
    setFullscreen: (value) => windowCommand('set_fullscreen')({ value }),
    isFullscreen: () => windowCommand('is_fullscreen')(),
    close: () => windowCommand('close')(),
    onResized: (handler) => listen('window:resized', handler),
  });

  Object.defineProperty(window, '__launcherEmit', { value: emit });
  Object.defineProperty(window, '__launcher', {
    value: Object.freeze({ invoke, listen, currentWindow: () => mainWindow }),
    enumerable: true,
  });
})();
)JS";
    constexpr std::string_view marker = "@TOKEN@";
    std::string out(script);
    // The marker occurs once in the script, so replacing the first match fills in the token.
    out.replace(out.find(marker), marker.size(), token);
    return out;
}

std::string new_bridge_token() {
    std::random_device source;
    std::string token;
    // Four 32-bit draws, each zero-padded to 8 lowercase hex digits, give 32 digits: a draw of
    // 0x1a2b adds 00001a2b.
    for (int i = 0; i < 4; ++i) token += fmt::format("{:08x}", static_cast<std::uint32_t>(source()));
    return token;
}

std::expected<BridgeCall, std::string> parse_bridge_message(std::string_view text) {
    // With exceptions off, bad JSON comes back as a discarded value instead of throwing.
    json message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return std::unexpected("malformed bridge message");
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) return std::unexpected("malformed bridge message");
    BridgeCall call{cmd->get<std::string>(), json::object(), {}};
    // Absent args stay an empty object, and present args are taken whatever their type; a missing
    // or non-string token leaves the token empty.
    if (auto args = message.find("args"); args != message.end()) call.args = std::move(*args);
    if (auto token = message.find("token"); token != message.end() && token->is_string())
        call.token = token->get<std::string>();
    return call;
}

std::string bridge_reply(const CommandResult& result) {
    const auto error_reply = [](const std::string& text) {
        // The replace handler swaps invalid UTF-8 for U+FFFD rather than letting dump throw.
        return json({{"error", text}}).dump(-1, ' ', false, json::error_handler_t::replace);
    };
    if (!result) return error_reply(result.error());
    // An empty result stands for no value: the promise resolves with null.
    if (result->empty()) return R"({"ok":null})";
    // The answer goes on as the command wrote it: a parse would lose the order of its keys.
    if (!json::accept(*result)) return error_reply("the launcher gave an answer that is not JSON");
    return R"({"ok":)" + *result + "}";
}

std::string bridge_emit_script(std::string_view event, std::string_view payload_json, double time_ms) {
    const auto dump = [](std::string_view s) {
        // Both the event and the payload become JSON string literals, which are also valid script
        // literals; the payload is parsed again only inside emit.
        return json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
    };
    // The guard makes the script do nothing on a page without the bridge; time keeps three
    // decimals, so 1234.5678 gives 1234.568.
    return fmt::format("window.__launcherEmit && window.__launcherEmit({}, {}, {:.3f});", dump(event),
                       dump(payload_json), time_ms);
}

bool is_shell_command(std::string_view name) { return name.starts_with("plugin:"); }

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    // Bytes are read unsigned, so any byte at or above 0x80 falls outside every range and fails:
    // "window:resized" passes, while "a b" fails on the space.
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string shell_command_refused_text(std::string_view name, std::string_view window_label) {
    return fmt::format("{} not allowed on window \"{}\"", name, window_label);
}

std::string shell_command_unsupported_text(std::string_view name) {
    return fmt::format("{} is allowed but not supported by this launcher", name);
}

std::string remote_page_refused_text(std::string_view name) {
    return fmt::format("{} not allowed: the page is not one of the launcher's own", name);
}

}  // namespace orvane
