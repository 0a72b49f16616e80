/*
 * Two pools run work on detached threads that share one locked state with the pool object.
 * TaskPool starts all of its fixed number of workers on the first spawn and they wait forever for
 * queued tasks. BlockingPool starts a new thread only when the waiting work outnumbers its idle
 * threads, up to a limit, and a thread that stays idle for the keep-alive time ends. Both run each
 * job through run_guarded, so a throwing job never takes its thread down. run_and_wait builds on
 * post and hands the job's exception back to the waiting caller.
 */
#include "shell/thread_pools.hpp"

#include <cstdio>
#include <exception>
#include <future>

namespace orvane {
namespace {

// A task that throws ends alone; its request stays unanswered.
void run_guarded(const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "task failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "task failed\n");
    }
}

}  // namespace

// Owned jointly by the pool and every worker through shared_ptr, so the detached workers keep it
// alive after the pool is gone.
struct TaskPool::Shared {
    mutable std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> queue;
    std::size_t started = 0;
};

TaskPool::TaskPool(std::size_t workers) : shared_(std::make_shared<Shared>()), workers_(workers) {
    // hardware_concurrency may answer 0; the floor of 2 then applies, and an 8-core machine gets 8
    // workers.
    if (workers_ == 0) workers_ = std::max(2u, std::thread::hardware_concurrency());
}

void TaskPool::spawn(std::function<void()> task) {
    std::unique_lock lock(shared_->mutex);
    shared_->queue.push_back(std::move(task));
    // Only the first call starts threads: it raises started to workers_ and later calls skip the
    // loop.
    while (shared_->started < workers_) {
        std::thread([shared = shared_] {
            for (;;) {
                std::function<void()> next;
                {
                    std::unique_lock l(shared->mutex);
                    shared->ready.wait(l, [&] { return !shared->queue.empty(); });
                    next = std::move(shared->queue.front());
                    shared->queue.pop_front();
                }
                run_guarded(next);
            }
        }).detach();
        ++shared_->started;
    }
    lock.unlock();
    // Notified after unlocking, so the woken worker can take the lock at once.
    shared_->ready.notify_one();
}

std::size_t TaskPool::started_workers() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->started;
}

struct BlockingPool::Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> queue;
    std::size_t workers = 0;
    std::size_t idle = 0;
    std::size_t max_workers;
    std::chrono::milliseconds keep_alive;
};

BlockingPool::BlockingPool(std::size_t max_workers, std::chrono::milliseconds keep_alive)
    : shared_(std::make_shared<Shared>()) {
    shared_->max_workers = std::max<std::size_t>(1, max_workers);
    shared_->keep_alive = keep_alive;
}

void BlockingPool::post(std::function<void()> work) {
    std::unique_lock lock(shared_->mutex);
    shared_->queue.push_back(std::move(work));
    // With 1 idle thread and 2 queued jobs after the push, 1 < 2 starts a new thread; with 2 idle
    // and 2 queued, a notify is enough.
    if (shared_->idle >= shared_->queue.size() || shared_->workers >= shared_->max_workers) {
        lock.unlock();
        shared_->ready.notify_one();
        return;
    }
    // The caller's work is already queued: if no thread can be started, take it back out
    // (run_and_wait's caller unwinds past what it references) and leave the count as it was.
    ++shared_->workers;
    std::thread worker;
    try {
        worker = std::thread([shared = shared_] {
            std::unique_lock l(shared->mutex);
            for (;;) {
                ++shared->idle;
                // An empty queue at the keep-alive deadline ends this thread; idle is counted only
                // while waiting, which post reads.
                const bool got = shared->ready.wait_for(l, shared->keep_alive, [&] { return !shared->queue.empty(); });
                --shared->idle;
                if (!got) {
                    --shared->workers;
                    return;
                }
                auto next = std::move(shared->queue.front());
                shared->queue.pop_front();
                l.unlock();
                run_guarded(next);
                l.lock();
            }
        });
    } catch (...) {
        --shared_->workers;
        shared_->queue.pop_back();
        throw;
    }
    worker.detach();
}

void BlockingPool::run_and_wait(const std::function<void()>& work) {
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference holds because this call does not return before the job has finished.
    post([&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    // A failure of the work fails the waiting caller, as if it had run there.
    finished.get();
}

}  // namespace orvane
