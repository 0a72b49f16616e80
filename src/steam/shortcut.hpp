#pragma once
// The launcher's non-Steam shortcut in one account: what identifies it, how it is found or
// added, the fields the launcher owns, and its library pictures.
#include "steam/vdf.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::string_view SHORTCUT_NAME = "Orvane";
inline constexpr std::string_view SHORTCUT_LAUNCH_OPTIONS = "--play";

// The own file's full path between double quotes.
std::string shortcut_exe_text(const std::filesystem::path& own_file);

// The own file's folder between double quotes; empty when the path has no parent.
std::string shortcut_start_dir_text(const std::filesystem::path& own_file);

// CRC-32 (zlib's) of the Exe text followed by SHORTCUT_NAME, with bit 31 set.
std::uint32_t shortcut_app_id(std::string_view exe_text);

// Index in the "shortcuts" map of the first Map entry whose "Exe" is exactly the Exe text or
// whose Int32 "appid" has the id's bits.
std::optional<std::size_t> find_shortcut(const VdfMap& shortcuts, std::string_view exe_text, std::uint32_t app_id);

// The account's shortcut Map inside the root map: found, or appended as an empty Map. A
// "shortcuts" value that is not a Map is replaced by an empty one first.
VdfMap& place_shortcut(VdfMap& root, std::string_view exe_text);

// Sets the launcher's fields and answers the app id in use (an existing Int32 "appid" wins).
std::uint32_t set_shortcut_fields(VdfMap& shortcut, const std::filesystem::path& own_file,
                                  const std::filesystem::path& grid_dir);

// The grid folder's file for this id and suffix ("<id><suffix>").
std::filesystem::path steam_artwork_path(const std::filesystem::path& grid_dir, std::uint32_t app_id,
                                         std::string_view suffix);

// Writes each of the five pictures that is not there yet; a picture already there (perhaps one
// the user chose) is never replaced.
std::expected<void, std::string> write_steam_artwork(const std::filesystem::path& grid_dir, std::uint32_t app_id);

}  // namespace orvane
