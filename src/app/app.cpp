#include "app/app.hpp"

namespace orvane {

void App::set_latest_release(Manifest m) {
    std::lock_guard lock(latest_release_mutex);
    latest_release = std::move(m);
}

std::expected<DownloadGuard, std::string> begin_download(std::atomic<bool>& downloading) {
    if (downloading.exchange(true, std::memory_order_seq_cst))
        return std::unexpected("Another download is already running");
    return DownloadGuard(downloading);
}

std::expected<Manifest, std::string> latest_release_or_error(App& app) {
    std::optional<Manifest> copy;
    {
        std::lock_guard lock(app.latest_release_mutex);
        copy = app.latest_release;
    }
    if (!copy) return std::unexpected("Check for updates first");
    return std::move(*copy);
}

}  // namespace orvane
