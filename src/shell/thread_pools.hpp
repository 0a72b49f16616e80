#pragma once
// The shell's runtime: a task pool for the long commands and a separate, growing pool for
// blocking work, so that blocking work never starves the tasks.
#include "commands/dispatch.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {

// Fixed number of workers, started on the first task. Workers are detached: the process
// ends without waiting for tasks.
class TaskPool : public TaskSpawner {
public:
    explicit TaskPool(std::size_t workers = 0);
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    void spawn(std::function<void()> task) override;
    std::size_t started_workers() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::size_t workers_;
};

// Starts a worker whenever no idle one is there (up to a limit); idle workers end after a while.
class BlockingPool {
public:
    explicit BlockingPool(std::size_t max_workers = 512, std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    // Runs the work on a pool thread and waits for it.
    void run_and_wait(const std::function<void()>& work);
    void post(std::function<void()> work);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace orvane
