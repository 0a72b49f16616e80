/*
 * Returns a copy of the cached manifest, so a later check replacing the cache leaves the caller's
 * copy unchanged.
 */
#include "commands/latest_release.hpp"

namespace orvane {

std::expected<Manifest, std::string> latest_release_or_error(App& app) {
    const std::shared_ptr<const Manifest> cached = app.cached_latest_release();
    if (!cached) return std::unexpected("Check for updates first");
    return *cached;
}

}  // namespace orvane
