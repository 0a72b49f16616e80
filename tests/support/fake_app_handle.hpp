/*
 * Stands in for the application handle in tests. Every event, exit request and fullscreen request
 * is recorded under one mutex, and blocking work runs at once on the caller's thread. Tests either
 * read copies of the records or block in wait_for_events or wait_for_exit. The condition variable
 * wakes those waits whenever an event or exit code is added.
 */
#pragma once
// An AppHandle for tests: records events and exit requests, runs blocking work inline.
#include "app/app.hpp"
#include "app/app_handle.hpp"

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orvane::test {

class FakeAppHandle : public AppHandle, public std::enable_shared_from_this<FakeAppHandle> {
public:
    explicit FakeAppHandle(App& app) : app_(app) {}

    App& state() override { return app_; }
    void emit_event(std::string_view name, std::string payload_json) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(name), std::move(payload_json));
        changed_.notify_all();
    }
    void exit_app(int code) override {
        std::lock_guard lock(mutex_);
        exit_codes_.push_back(code);
        changed_.notify_all();
    }
    // The work finishes before this returns, on the caller's thread, so anything it emits is
    // already recorded when the caller goes on.
    void run_blocking(const std::function<void()>& work) override { work(); }
    std::expected<void, std::string> set_fullscreen(std::string_view label, bool on) override {
        std::lock_guard lock(mutex_);
        fullscreen_calls_.emplace_back(std::string(label), on);
        return {};
    }
    // Hands out this same object, so it must already be owned by a std::shared_ptr; otherwise
    // shared_from_this throws std::bad_weak_ptr.
    std::shared_ptr<AppHandle> clone_handle() override { return shared_from_this(); }

    std::vector<std::pair<std::string, std::string>> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<int> exit_codes() {
        std::lock_guard lock(mutex_);
        return exit_codes_;
    }
    std::vector<std::pair<std::string, bool>> fullscreen_calls() {
        std::lock_guard lock(mutex_);
        return fullscreen_calls_;
    }
    // Waits until pred(events) holds or the time is up; returns whether it held.
    template <typename Pred>
    bool wait_for_events(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        // The predicate is checked under the lock before any waiting, so events recorded earlier
        // satisfy it at once; set_fullscreen never notifies, so its calls wake no waiter.
        return changed_.wait_for(lock, limit, [&] { return pred(events_); });
    }
    bool wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return !exit_codes_.empty(); });
    }

private:
    App& app_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, std::string>> events_;
    std::vector<int> exit_codes_;
    std::vector<std::pair<std::string, bool>> fullscreen_calls_;
};

}  // namespace orvane::test
