#pragma once
// Getting work onto the GTK main loop from any thread.
#include <functional>
#include <future>
#include <optional>
#include <type_traits>

namespace orvane {

// Marks the calling thread as the window thread; called once before the loop runs.
void mark_main_thread();
bool on_main_thread();

// Queues the work on the main loop; work posted from one thread runs in posting order.
void post_to_main(std::function<void()> work);

// Runs the work on the main loop and waits for its result (at once when already there).
template <typename F>
auto run_on_main(F&& work) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (on_main_thread()) return work();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
    auto result = task->get_future();
    post_to_main([task] { (*task)(); });
    return result.get();
}

}  // namespace orvane
