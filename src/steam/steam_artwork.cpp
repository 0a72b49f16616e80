#include "steam/steam_artwork.hpp"

namespace orvane {
namespace embedded {
// Generated at build time from the files of assets/steam/ (tools/steam_artwork.cmake).
std::string_view steam_picture(std::string_view source_name);
}  // namespace embedded

std::array<SteamArtworkFile, 5> steam_artwork() {
    return {{
        {"p.jpg", embedded::steam_picture("library_600x900.jpg")},
        {".jpg", embedded::steam_picture("header_920x430.jpg")},
        {"_hero.jpg", embedded::steam_picture("hero_1920x620.jpg")},
        {"_logo.png", embedded::steam_picture("logo_1080x600.png")},
        {STEAM_ICON_SUFFIX, embedded::steam_picture("icon_512x512.png")},
    }};
}

}  // namespace orvane
