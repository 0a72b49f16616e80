#pragma once
// The page bridge: the script that defines `window.__launcher`, and the JSON messages
// that travel through the one script message handler.
#include "commands/commands.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace orvane {

// The name of the script message handler the bridge posts to.
inline constexpr std::string_view BRIDGE_HANDLER_NAME = "orvane";

// The event the shell sends when the window's content size changes; payload {width, height}.
inline constexpr std::string_view RESIZED_EVENT = "window:resized";

// Injected at document start into the top frame, before any script of the page. Its messages
// carry the token, which only this script knows: the script message channel is open to every
// frame of the page, and a message without the token does not come from the top frame's bridge.
std::string bridge_script(std::string_view token);

// A fresh token for one window's bridge: 32 random hex digits.
std::string new_bridge_token();

struct BridgeCall {
    std::string cmd;
    nlohmann::json args;
    std::string token;  // empty when the message carried none
};

// A message as the bridge sends it: {"cmd": text, "args": object, "token": text}.
std::expected<BridgeCall, std::string> parse_bridge_message(std::string_view text);

// The answer the bridge turns back into a resolved or rejected promise.
std::string bridge_reply(const CommandResult& result);

// A script that hands one event to every listener of the page. The payload travels as a
// string and is parsed there, so a malformed payload cannot become code. `time_ms` is the moment
// the launcher took the event on its monotonic clock, in milliseconds; listeners get it as `time`
// as it stands, since the script may run long after it was sent.
std::string bridge_emit_script(std::string_view event, std::string_view payload_json, double time_ms);

// The shell's own commands are named "plugin:module|command".
bool is_shell_command(std::string_view name);

// Event names the page may listen to: letters, digits and - / : _.
bool is_valid_event_name(std::string_view name);

std::string shell_command_refused_text(std::string_view name, std::string_view window_label);
std::string shell_command_unsupported_text(std::string_view name);
std::string remote_page_refused_text(std::string_view name);

}  // namespace orvane
