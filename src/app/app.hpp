#pragma once
// The launcher's shared state in window mode, and the claim on its download flag that the
// download commands share.
#include "net/http_client.hpp"

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace orvane {

struct Manifest;

struct App {
    App(HttpClient c, bool autoplay_flag) : client(std::move(c)), autoplay(autoplay_flag) {}
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    std::mutex latest_release_mutex;
    // Replaced whole, never changed in place: a reader copies the pointer under the lock and
    // reads the manifest after letting go of it.
    std::shared_ptr<const Manifest> latest_release;  // guarded by latest_release_mutex
    const HttpClient client;
    std::atomic<bool> downloading{false};
    std::atomic<bool> game_running{false};
    const bool autoplay;

    // check's only write: replaces the cached manifest.
    void set_latest_release(std::shared_ptr<const Manifest> m);
    // The cached manifest, or none before the first check.
    std::shared_ptr<const Manifest> cached_latest_release();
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

}  // namespace orvane
