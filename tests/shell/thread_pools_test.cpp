#include "shell/thread_pools.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Lets `n` parties wait until all of them have arrived, with a generous limit.
class Meeting {
public:
    explicit Meeting(int n) : n_(n) {}
    bool arrive_and_wait() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        all_.notify_all();
        return all_.wait_for(lock, 30s, [&] { return arrived_ >= n_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable all_;
    int arrived_ = 0;
    const int n_;
};

TEST(TaskPool, StartsOnFirstUseAndRunsConcurrentTasks) {
    TaskPool pool(4);
    EXPECT_EQ(pool.started_workers(), 0u);
    Meeting meeting(3);
    std::promise<bool> a, b, c;
    pool.spawn([&] { a.set_value(meeting.arrive_and_wait()); });
    pool.spawn([&] { b.set_value(meeting.arrive_and_wait()); });
    pool.spawn([&] { c.set_value(meeting.arrive_and_wait()); });
    EXPECT_TRUE(a.get_future().get());
    EXPECT_TRUE(b.get_future().get());
    EXPECT_TRUE(c.get_future().get());
    EXPECT_EQ(pool.started_workers(), 4u);
}

TEST(TaskPool, AFailingTaskEndsAloneAndThePoolGoesOn) {
    TaskPool pool(1);
    pool.spawn([] { throw std::runtime_error("broken invariant"); });
    std::promise<int> next;
    pool.spawn([&] { next.set_value(7); });
    auto f = next.get_future();
    ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(f.get(), 7);
}

TEST(BlockingPool, GrowsSoThatConcurrentWaitingWorkAllRuns) {
    BlockingPool pool(64, 200ms);
    Meeting meeting(6);
    std::atomic<int> met{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 6; ++i)
        callers.emplace_back([&] { pool.run_and_wait([&] { met += meeting.arrive_and_wait() ? 1 : 0; }); });
    for (auto& t : callers) t.join();
    EXPECT_EQ(met.load(), 6);
}

TEST(BlockingPool, RunsOnAnotherThreadAndHandsBackFailures) {
    BlockingPool pool;
    std::thread::id ran_on;
    pool.run_and_wait([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_NE(ran_on, std::this_thread::get_id());
    EXPECT_THROW(pool.run_and_wait([] { throw std::runtime_error("unpack failed"); }), std::runtime_error);
    int after = 0;
    pool.run_and_wait([&] { after = 1; });
    EXPECT_EQ(after, 1);
}

// In a child process: a pool of one worker slot whose first thread cannot start, for lack of
// address space. Ends with 0 when the caller got the error and the pool went on as before:
// its slot free again and no work of the failed caller left queued.
[[noreturn]] void post_when_no_thread_can_start() {
    BlockingPool pool(1);
    rlimit saved{};
    getrlimit(RLIMIT_AS, &saved);
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    // A little room for the heap, none for a new thread's stack.
    rlimit capped = saved;
    capped.rlim_cur = pages * sysconf(_SC_PAGESIZE) + (1 << 20);
    setrlimit(RLIMIT_AS, &capped);
    bool ran = false;
    bool refused = false;
    try {
        pool.run_and_wait([&] { ran = true; });
    } catch (const std::system_error&) {
        refused = true;
    }
    setrlimit(RLIMIT_AS, &saved);
    std::promise<void> next;
    pool.post([&] { next.set_value(); });
    const bool next_ran = next.get_future().wait_for(30s) == std::future_status::ready;
    std::_Exit(refused && !ran && next_ran ? 0 : 1);
}

TEST(BlockingPoolDeathTest, AThreadThatCannotStartLeavesThePoolAsItWas) {
    // The sanitizers reserve address space of their own and cannot run under a tight cap.
    if (test::SANITIZED) GTEST_SKIP() << "needs an address-space cap";
    EXPECT_EXIT(post_when_no_thread_can_start(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvane
