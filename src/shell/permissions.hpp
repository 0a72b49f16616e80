#pragma once
// Which of the shell's own commands ("plugin:module|command") the page may call.
#include <span>
#include <string_view>

namespace orvane {

enum class OriginKind { Local, Remote };

struct Grant {
    std::string_view window;  // the window pattern; no wildcard
    OriginKind origin;
};

struct PermissionEntry {
    std::string_view identifier;
    Grant grant;
};

// Sorted by identifier; fixed when the launcher is built.
std::span<const PermissionEntry> permission_table();
// Commands refused whatever the table says; empty.
std::span<const std::string_view> denied_commands();

// Whether a call of this identifier from this window and this kind of page may run.
bool is_permitted(std::string_view identifier, std::string_view window_label, OriginKind origin);

}  // namespace orvane
