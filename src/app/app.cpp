/*
 * Guards App's cached manifest with a mutex for set and get, and lets only one caller at a time
 * claim the download flag.
 */
#include "app/app.hpp"

namespace orvane {

void App::set_latest_release(std::shared_ptr<const Manifest> m) {
    std::lock_guard lock(latest_release_mutex);
    latest_release = std::move(m);
}

std::shared_ptr<const Manifest> App::cached_latest_release() {
    std::lock_guard lock(latest_release_mutex);
    return latest_release;
}

std::expected<DownloadGuard, std::string> begin_download(std::atomic<bool>& downloading) {
    // exchange returns the earlier value, so a second caller sees true and gets the error. The
    // flag stays set until the returned guard is destroyed.
    if (downloading.exchange(true, std::memory_order_seq_cst))
        return std::unexpected("Another download is already running");
    return DownloadGuard(downloading);
}

}  // namespace orvane
