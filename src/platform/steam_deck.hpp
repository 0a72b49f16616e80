#pragma once
#include <filesystem>
#include <string>

namespace orvane {

// The file's text without white space at either end; empty when unreadable or not UTF-8.
std::string read_trimmed_file(const std::filesystem::path& path);

// "SteamDeck" = "1", or Valve's board with the product Jupiter or Galileo. Asked anew on every call.
bool is_steam_deck();

}  // namespace orvane
