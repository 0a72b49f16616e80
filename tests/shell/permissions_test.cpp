/*
 * Checks the shell's permission table and its lookup, is_permitted. The table must hold 97 sorted,
 * unique "plugin:<module>|<command>" entries, each granted only to window "main" on local pages. A
 * few page operations must pass only under that exact window and origin, and other commands,
 * near-miss spellings and empty input must be refused.
 */
#include "shell/permissions.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace orvane {
namespace {

TEST(Permissions, TableHoldsTheResolvedGrantForWindowMainOnLocalPages) {
    const auto table = permission_table();
    ASSERT_EQ(table.size(), 97u);
    EXPECT_TRUE(denied_commands().empty());
    std::map<std::string, int> per_module;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto id = table[i].identifier;
        if (i > 0) {
            // Strict less-than between neighbours proves ascending order and no duplicate
            // identifiers at once.
            EXPECT_LT(table[i - 1].identifier, id) << "sorted, each once";
        }
        ASSERT_TRUE(id.starts_with("plugin:")) << id;
        const auto bar = id.find('|');
        ASSERT_NE(bar, std::string_view::npos) << id;
        // Offset 7 skips "plugin:"; for "plugin:window|close" the bar sits at 13, so substr(7, 6)
        // yields "window".
        ++per_module[std::string(id.substr(7, bar - 7))];
        EXPECT_EQ(table[i].grant.window, "main") << id;
        EXPECT_EQ(table[i].grant.origin, OriginKind::Local) << id;
    }
    // These counts sum to 97, matching the table size asserted above.
    const std::map<std::string, int> expected = {{"app", 8},  {"event", 4},   {"image", 5},
                                                 {"menu", 22}, {"path", 8},    {"resources", 1},
                                                 {"tray", 12}, {"webview", 4}, {"window", 33}};
    EXPECT_EQ(per_module, expected);
}

TEST(Permissions, ThePagesOwnOperationsAreAllowedInMain) {
    for (const char* id : {"plugin:event|listen", "plugin:event|unlisten", "plugin:window|minimize",
                           "plugin:window|unminimize", "plugin:window|set_focus", "plugin:window|set_fullscreen",
                           "plugin:window|is_fullscreen", "plugin:window|close"}) {
        EXPECT_TRUE(is_permitted(id, "main", OriginKind::Local)) << id;
        EXPECT_FALSE(is_permitted(id, "other", OriginKind::Local)) << id << " from another window";
        EXPECT_FALSE(is_permitted(id, "main", OriginKind::Remote)) << id << " from a page of another address";
        // The window name is matched exactly, so letter case matters.
        EXPECT_FALSE(is_permitted(id, "Main", OriginKind::Local)) << id << ": the pattern has no wildcard";
    }
}

TEST(Permissions, EveryOtherWindowChangeIsRefused) {
    // Besides unlisted commands, this includes a trailing space, a capitalised module, an empty
    // command, a bare name and the empty string, so matching is exact.
    for (const char* id : {"plugin:window|maximize", "plugin:window|set_title", "plugin:window|start_dragging",
                           "plugin:window|set_size", "plugin:window|set_position", "plugin:window|hide",
                           "plugin:window|show", "plugin:window|center", "plugin:window|set_resizable",
                           "plugin:window|destroy", "plugin:webview|set_webview_size", "plugin:app|exit",
                           "plugin:window|close ", "plugin:Window|close", "plugin:window|", "status", ""}) {
        EXPECT_FALSE(is_permitted(id, "main", OriginKind::Local)) << id;
    }
}

}  // namespace
}  // namespace orvane
