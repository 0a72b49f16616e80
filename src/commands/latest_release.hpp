#pragma once
// The manifest the last check cached, for the download commands.
#include "app/app.hpp"
#include "release/manifest.hpp"

#include <expected>
#include <string>

namespace orvane {

// A copy of the cached manifest, or "Check for updates first".
std::expected<Manifest, std::string> latest_release_or_error(App& app);

}  // namespace orvane
