#pragma once
#include <string>

namespace orvane {

// The application's own version, as the window configuration carries it.
inline constexpr const char* APP_VERSION = "0.1.711";
inline std::string app_version_string() { return APP_VERSION; }

// What kind of install this launcher manages.
inline constexpr const char* INSTALL_KIND = "windows";

}  // namespace orvane
