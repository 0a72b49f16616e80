/*
 * Parses text captured from two Windows tools: the first REG_SZ value in a registry query, and a
 * case-insensitive search for the Steam executable in a process list.
 */
#include "platform/windows_tool_output.hpp"

#include "common/text.hpp"
#include "common/utf8.hpp"

namespace orvane::platform {
std::optional<std::string> steam_path_from_reg_output(std::string_view output) {
    const std::string text = lossy_utf8(output);
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        // Only a line ended by a newline loses a trailing CR; text after the last newline is
        // passed on as it is.
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        // at + 6 skips the six letters of REG_SZ; e.g. "    SteamPath    REG_SZ    c:/steam" gives
        // "c:/steam".
        if (const std::size_t at = line.find("REG_SZ"); at != std::string_view::npos)
            return std::string(trim_text(line.substr(at + 6)));
    }
    return std::nullopt;
}

bool tasklist_lists_steam(std::string_view output) {
    // Folding ASCII letters never joins or splits a UTF-8 sequence, so no decoding is needed.
    return ascii_lower(output).find("steam.exe") != std::string::npos;
}

}  // namespace orvane::platform
