/*
 * Finds or adds the launcher's entry in an account's parsed shortcuts map and fills in its fields.
 * place_shortcut makes sure a "shortcuts" map exists and returns either the entry whose Exe text
 * or appid matches or a new entry under a free key. set_shortcut_fields then writes the fields the
 * launcher owns and returns the app id in use, which names the artwork files that
 * write_steam_artwork creates in the grid folder. The id comes from the quoted Exe text, so moving
 * the launcher's file gives it a new id.
 */
#include "steam/shortcut.hpp"

#include "common/crc32.hpp"

#include "common/path_text.hpp"
#include "platform/file_io.hpp"
#include "platform/fs_ops.hpp"
#include "steam/steam_artwork.hpp"

#include <array>
#include <fmt/format.h>
#include <system_error>

namespace orvane {
namespace {

bool has_key(const VdfMap& map, std::string_view key) { return vdf_get(map, key) != nullptr; }

// A "shortcuts" map written by another tool may skip numbers; never reuse a key in use.
std::string free_shortcut_key(const VdfMap& shortcuts) {
    // The search starts at the entry count, so a map with keys "0", "1", "3" tries "3", finds it
    // taken and returns "4".
    for (std::size_t n = shortcuts.entries.size();; ++n) {
        std::string key = std::to_string(n);
        if (!has_key(shortcuts, key)) return key;
    }
}

}  // namespace

std::string shortcut_exe_text(const std::filesystem::path& own_file) {
    return "\"" + path_display(own_file) + "\"";
}

std::string shortcut_start_dir_text(const std::filesystem::path& own_file) {
    // The root folder, or an empty path, has no parent.
    if (!own_file.has_relative_path()) return {};
    return "\"" + path_display(own_file.parent_path()) + "\"";
}

std::uint32_t shortcut_app_id(std::string_view exe_text) {
    // Setting bit 31 gives an id of at least 0x80000000, which the Int32 "appid" field holds as a
    // negative number.
    return crc32_update(crc32_of(exe_text), SHORTCUT_NAME) | 0x80000000u;
}

std::optional<std::size_t> find_shortcut(const VdfMap& shortcuts, std::string_view exe_text, std::uint32_t app_id) {
    for (std::size_t i = 0; i < shortcuts.entries.size(); ++i) {
        const auto* entry = std::get_if<VdfMap>(&shortcuts.entries[i].value);
        if (!entry) continue;
        if (const VdfValue* exe = vdf_get(*entry, "Exe")) {
            // The Exe text is compared byte for byte, quotes included.
            if (const auto* text = std::get_if<std::string>(exe); text && *text == exe_text) return i;
        }
        if (const VdfValue* id = vdf_get(*entry, "appid")) {
            // The stored Int32 is cast back to unsigned so that a negative value matches an id
            // with bit 31 set.
            if (const auto* n = std::get_if<std::int32_t>(id); n && static_cast<std::uint32_t>(*n) == app_id)
                return i;
        }
    }
    return std::nullopt;
}

VdfMap& place_shortcut(VdfMap& root, std::string_view exe_text) {
    const VdfValue* existing = vdf_get(root, "shortcuts");
    if (!existing || !std::holds_alternative<VdfMap>(*existing)) vdf_set(root, "shortcuts", VdfMap{});
    // Looked up again because vdf_set may have just replaced the value.
    VdfMap& shortcuts = std::get<VdfMap>(*vdf_get(root, "shortcuts"));
    // A match on either the Exe text or the id reuses that entry, so repeated runs never add a
    // second one.
    if (auto found = find_shortcut(shortcuts, exe_text, shortcut_app_id(exe_text)))
        return std::get<VdfMap>(shortcuts.entries[*found].value);
    shortcuts.entries.push_back(VdfEntry{free_shortcut_key(shortcuts), VdfMap{}});
    return std::get<VdfMap>(shortcuts.entries.back().value);
}

std::uint32_t set_shortcut_fields(VdfMap& shortcut, const std::filesystem::path& own_file,
                                  const std::filesystem::path& grid_dir) {
    const std::string exe_text = shortcut_exe_text(own_file);
    std::uint32_t id_in_use = shortcut_app_id(exe_text);
    // An id already in the entry is kept, so the pictures already in the grid folder and the
    // user's settings stay tied to it.
    if (const VdfValue* id = vdf_get(shortcut, "appid"); id && std::holds_alternative<std::int32_t>(*id))
        id_in_use = static_cast<std::uint32_t>(std::get<std::int32_t>(*id));
    else
        vdf_set(shortcut, "appid", static_cast<std::int32_t>(id_in_use));

    const std::filesystem::path icon = steam_artwork_path(grid_dir, id_in_use, STEAM_ICON_SUFFIX);
    // These fields are written on every run, so they follow the launcher's current path.
    vdf_set(shortcut, "AppName", vdf_string(SHORTCUT_NAME));
    vdf_set(shortcut, "Exe", vdf_string(exe_text));
    vdf_set(shortcut, "StartDir", vdf_string(shortcut_start_dir_text(own_file)));
    vdf_set(shortcut, "icon", vdf_string(path_display(icon)));
    vdf_set(shortcut, "LaunchOptions", vdf_string(SHORTCUT_LAUNCH_OPTIONS));

    // Choices the user made in Steam stay.
    for (const auto& [key, value] : {std::pair{"IsHidden", 0}, {"AllowDesktopConfig", 1}, {"AllowOverlay", 1},
                                     {"OpenVR", 0}})
        if (!has_key(shortcut, key)) vdf_set(shortcut, key, static_cast<std::int32_t>(value));
    // An empty tags map is added only when none exists, keeping the user's collections.
    if (!has_key(shortcut, "tags")) vdf_set(shortcut, "tags", VdfMap{});
    return id_in_use;
}

std::filesystem::path steam_artwork_path(const std::filesystem::path& grid_dir, std::uint32_t app_id,
                                         std::string_view suffix) {
    // App id 123 with suffix "_hero.jpg" gives "123_hero.jpg" in the grid folder.
    return grid_dir / fmt::format("{}{}", app_id, suffix);
}

std::expected<void, std::string> write_steam_artwork(const std::filesystem::path& grid_dir, std::uint32_t app_id) {
    for (const SteamArtworkFile& picture : steam_artwork()) {
        const std::filesystem::path path = steam_artwork_path(grid_dir, app_id, picture.suffix);
        // Anything whose attributes can be read at the name counts as present and is left alone.
        if (platform::path_has_metadata(path)) continue;
        if (auto written = write_whole_file(path, picture.bytes); !written)
            return std::unexpected(fmt::format("Couldn't write {}: {}", path_display(path), written.error()));
    }
    return {};
}

}  // namespace orvane
