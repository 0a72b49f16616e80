#pragma once
// Readers of the output of the Windows tools that find Steam ("reg query ... /v SteamPath" and
// "tasklist /FI ... /NH"). Pure, so they are built and tested on every platform; a Windows port
// only adds the process calls around them.
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

// The text after "REG_SZ" on the first line that holds it, trimmed; none without such a line.
std::optional<std::string> steam_path_from_reg_output(std::string_view output);

// Whether the output names "steam.exe" in any ASCII letter case.
bool tasklist_lists_steam(std::string_view output);

}  // namespace orvane::platform
