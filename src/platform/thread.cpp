/*
 * Runs a callable on a fresh POSIX thread with a chosen stack size and blocks until it ends,
 * reporting whether it threw. A ThreadCall on the caller's stack is shared with the new thread by
 * address; joining before return keeps it alive for the thread's whole life, and makes the
 * thread's failure flag visible to the caller.
 */
#include "platform/thread.hpp"

#include "platform/error_text.hpp"

#include <pthread.h>

namespace orvane::platform {
namespace {

// The body is held by pointer, not copied; the caller's std::function outlives the thread because
// the thread is joined before return.
struct ThreadCall {
    const std::function<void()>* body;
    std::string name;
    bool failed = false;
};

void* thread_main(void* arg) {
    auto* call = static_cast<ThreadCall*>(arg);
    // Linux keeps thread names to 15 bytes.
    pthread_setname_np(pthread_self(), call->name.substr(0, 15).c_str());
    // Any exception is stopped here and only recorded, so it never leaves the thread's start
    // routine.
    try {
        (*call->body)();
    } catch (...) {
        call->failed = true;
    }
    return nullptr;
}

}  // namespace

std::expected<ThreadOutcome, std::string> run_thread_with_stack(const std::string& name, std::size_t stack_bytes,
                                                                const std::function<void()>& body) {
    ThreadCall call{&body, name};
    pthread_attr_t attr;
    if (int e = pthread_attr_init(&attr)) return std::unexpected(io_error_text(e));
    // POSIX rejects a stack size below the system minimum; that error comes back as text.
    if (int e = pthread_attr_setstacksize(&attr, stack_bytes)) {
        pthread_attr_destroy(&attr);
        return std::unexpected(io_error_text(e));
    }
    pthread_t thread;
    const int e = pthread_create(&thread, &attr, thread_main, &call);
    pthread_attr_destroy(&attr);
    if (e) return std::unexpected(io_error_text(e));
    // The join orders the thread's write of call.failed before the read below.
    pthread_join(thread, nullptr);
    return call.failed ? ThreadOutcome::Failed : ThreadOutcome::Finished;
}

}  // namespace orvane::platform
