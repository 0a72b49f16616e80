/*
 * Covers the text formats of the bridge between page and launcher. Incoming messages are parsed
 * into a command, arguments and token. Command answers are wrapped as ok or error replies. The
 * tests also build event scripts, validate event names and command kinds, and check the
 * per-session token and bootstrap script. Replies must pass a command's JSON through with its key
 * order and number spelling intact, and text that is not one JSON value becomes a fixed error.
 */
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// args defaults to an empty object, and token to an empty string when absent or not a string; a
// missing or non-string cmd, truncated JSON or a non-object body gives no call.
TEST(Bridge, MessagesCarryACommandNameAndArguments) {
    auto call = parse_bridge_message(R"({"cmd":"open_path","args":{"which":"game","n":18446744073709551615}})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->cmd, "open_path");
    EXPECT_EQ(call->args["which"], "game");
    // The full 64-bit maximum survives as an unsigned integer, not as a rounded double.
    EXPECT_EQ(call->args["n"].get<std::uint64_t>(), 18446744073709551615ULL);
    EXPECT_EQ(call->token, "");
    auto bare = parse_bridge_message(R"({"cmd":"status","token":"0f1e"})");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->args.is_object());
    EXPECT_EQ(bare->token, "0f1e");
    EXPECT_EQ(parse_bridge_message(R"({"cmd":"status","token":7})")->token, "");
    for (const char* bad : {"", "null", "[]", R"({"args":{}})", R"({"cmd":1})", R"({"cmd":"x")", "\"status\""})
        EXPECT_FALSE(parse_bridge_message(bad)) << bad;
}

// An empty answer is treated like null, a failure's text goes under error, and an answer that does
// not parse is replaced by the fixed message.
TEST(Bridge, RepliesResolveWithJsonOrRejectWithText) {
    EXPECT_EQ(bridge_reply(std::string(R"({"a":[1,2.5,"x"],"b":null})")), R"({"ok":{"a":[1,2.5,"x"],"b":null}})");
    EXPECT_EQ(bridge_reply(std::string("null")), R"({"ok":null})");
    EXPECT_EQ(bridge_reply(std::string()), R"({"ok":null})");
    EXPECT_EQ(bridge_reply(std::string("\"0.2.0\"")), R"({"ok":"0.2.0"})");
    EXPECT_EQ(bridge_reply(std::string("18446744073709551615")), R"({"ok":18446744073709551615})");
    EXPECT_EQ(bridge_reply(std::unexpected(std::string("Check for updates first"))),
              R"({"error":"Check for updates first"})");
    EXPECT_EQ(bridge_reply(std::string("{broken")), R"({"error":"the launcher gave an answer that is not JSON"})");
}

// Keys keep their written order, z before a, rather than being sorted.
TEST(Bridge, RepliesKeepTheAnswersTextAsTheCommandWroteIt) {
    const std::string status =
        R"({"launcherVersion":"0.1.711","platform":"windows-x86_64","steam":{"available":false,"added":true}})";
    EXPECT_EQ(bridge_reply(status), R"({"ok":)" + status + "}");
    EXPECT_EQ(bridge_reply(std::string(R"({"z":1,"a":{"y":[2,{"c":3,"b":4}]}})")),
              R"({"ok":{"z":1,"a":{"y":[2,{"c":3,"b":4}]}}})");
    // Text that is not one JSON value cannot be passed on.
    for (const char* bad : {"1 2", "{\"a\":1}x", "\"\xff\"", "{\"a\":1} {"})
        EXPECT_EQ(bridge_reply(std::string(bad)), R"({"error":"the launcher gave an answer that is not JSON"})")
            << bad;
}

TEST(Bridge, EventsTravelAsStringsSoNoPayloadBecomesCodeWithTheLaunchersMoment) {
    // The moment stays on the launcher's clock: the page may run the script long after.
    EXPECT_EQ(bridge_emit_script("progress", R"({"phase":"download"})", 734512345.6789),
              R"(window.__launcherEmit && window.__launcherEmit("progress", "{\"phase\":\"download\"}", 734512345.679);)");
    EXPECT_EQ(bridge_emit_script("pad", "\"a\"); alert(1); (\"", 0),
              R"(window.__launcherEmit && window.__launcherEmit("pad", "\"a\"); alert(1); (\"", 0.000);)");
}

// The accepted names use letters, '-', ':', '/' and '_'; an empty name, a space, a dot, a quote or
// a non-ASCII letter is refused; the shell prefix plugin: is matched case-sensitively.
TEST(Bridge, EventNamesAndCommandKinds) {
    for (const char* ok : {"progress", "game-exited", "pad", "window:resized", "a/b_c"})
        EXPECT_TRUE(is_valid_event_name(ok)) << ok;
    for (const char* bad : {"", "a b", "a.b", "ä", "a\"b"}) EXPECT_FALSE(is_valid_event_name(bad)) << bad;
    EXPECT_TRUE(is_shell_command("plugin:window|close"));
    EXPECT_FALSE(is_shell_command("status"));
    EXPECT_FALSE(is_shell_command("Plugin:window|close"));
}

// Each token is 32 lowercase hex characters, and two calls differ; the script embeds it as a
// quoted constant and refers to the handler and resize event names, so changing those constants
// changes the script.
TEST(Bridge, ScriptDefinesTheLauncherObjectOnceAndSignsItsMessages) {
    const std::string token = new_bridge_token();
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    EXPECT_NE(new_bridge_token(), token);
    const std::string script = bridge_script(token);
    EXPECT_NE(script.find("'__launcher'"), std::string::npos);
    EXPECT_NE(script.find("messageHandlers." + std::string(BRIDGE_HANDLER_NAME)), std::string::npos);
    EXPECT_NE(script.find(std::string("'") + std::string(RESIZED_EVENT) + "'"), std::string::npos);
    EXPECT_NE(script.find("const token = '" + token + "';"), std::string::npos);
}

}  // namespace
}  // namespace orvane
