#pragma once
// A thread with a stack size of our choosing, run and joined at once.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace orvane::platform {

enum class ThreadOutcome { Finished, Failed };

// Runs `body` on a new thread named `name` with `stack_bytes` of stack and waits for it.
// An error when the thread cannot be started; Failed when the body threw.
std::expected<ThreadOutcome, std::string> run_thread_with_stack(const std::string& name, std::size_t stack_bytes,
                                                                const std::function<void()>& body);

}  // namespace orvane::platform
