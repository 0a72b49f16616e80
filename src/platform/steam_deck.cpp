/*
 * Tells whether this machine is the handheld the launcher looks for: first by an environment flag,
 * then by the board vendor and product name that the kernel's DMI files report.
 */
#include "platform/steam_deck.hpp"

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"

namespace orvane {

std::string read_trimmed_file(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    // A missing file and bytes that are not UTF-8 both give empty text, which matches no vendor or
    // product below.
    if (!bytes || !is_valid_utf8(*bytes)) return {};
    return std::string(trim_text(*bytes));
}

bool is_steam_deck() {
    if (auto v = platform::env_var("SteamDeck"); v && *v == "1") return true;
    if (read_trimmed_file("/sys/devices/virtual/dmi/id/board_vendor") != "Valve") return false;
    const std::string product = read_trimmed_file("/sys/devices/virtual/dmi/id/product_name");
    return product == "Jupiter" || product == "Galileo";
}

}  // namespace orvane
