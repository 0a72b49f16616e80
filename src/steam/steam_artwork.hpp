#pragma once
// The five library pictures written beside a shortcut, embedded at build time from assets/steam/.
#include <array>
#include <string_view>

namespace orvane {

struct SteamArtworkFile {
    std::string_view suffix;  // the file is named by the app id followed by this
    std::string_view bytes;
};

// In the order they are written: portrait, wide, hero, logo, icon.
std::array<SteamArtworkFile, 5> steam_artwork();

// The suffix of the icon, which the shortcut's "icon" field also names.
inline constexpr std::string_view STEAM_ICON_SUFFIX = "_icon.png";

}  // namespace orvane
