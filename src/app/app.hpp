#pragma once
// The launcher's shared state in window mode, and the two small operations on it that
// the download commands share.
#include "net/http_client.hpp"
#include "release/manifest.hpp"

#include <atomic>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace orvane {

struct App {
    App(HttpClient c, bool autoplay_flag) : client(std::move(c)), autoplay(autoplay_flag) {}
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    std::mutex latest_release_mutex;
    std::optional<Manifest> latest_release;  // guarded by latest_release_mutex
    const HttpClient client;
    std::atomic<bool> downloading{false};
    std::atomic<bool> game_running{false};
    const bool autoplay;

    // check's only write: replaces the cached manifest.
    void set_latest_release(Manifest m);
};

// Proof that the holder owns App::downloading; dropping it clears the flag.
class DownloadGuard {
public:
    explicit DownloadGuard(std::atomic<bool>& flag) : flag_(&flag) {}
    DownloadGuard(DownloadGuard&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
    DownloadGuard(const DownloadGuard&) = delete;
    DownloadGuard& operator=(const DownloadGuard&) = delete;
    DownloadGuard& operator=(DownloadGuard&&) = delete;
    ~DownloadGuard() {
        if (flag_) flag_->store(false, std::memory_order_seq_cst);
    }

private:
    std::atomic<bool>* flag_;
};

std::expected<DownloadGuard, std::string> begin_download(std::atomic<bool>& downloading);
std::expected<Manifest, std::string> latest_release_or_error(App& app);

}  // namespace orvane
