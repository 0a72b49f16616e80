#include "platform/kill_point.hpp"

#include "platform/env.hpp"

#include <atomic>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace orvane::platform {
namespace {

// Read once: the variables belong to the test that started this process.
struct KillSeam {
    long kill_at = 0;
    int log_fd = -1;
    std::atomic<long> crossed{0};

    KillSeam() {
        if (auto at = env_var_os("ORVANE_TEST_KILL_AT")) {
            long n = 0;
            auto [end, ec] = std::from_chars(at->data(), at->data() + at->size(), n);
            if (ec == std::errc() && end == at->data() + at->size() && n > 0) kill_at = n;
        }
        if (auto log = env_var_os("ORVANE_TEST_KILL_LOG"))
            log_fd = ::open(log->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
};

KillSeam& seam() {
    static KillSeam s;
    return s;
}

}  // namespace

void kill_point(std::string_view name) {
    KillSeam& s = seam();
    if (s.kill_at == 0 && s.log_fd < 0) return;
    const long n = ++s.crossed;
    if (s.log_fd >= 0) {
        // One unbuffered write per line, so the log is whole up to the kill.
        const std::string line = std::string(name) + "\n";
        (void)!::write(s.log_fd, line.data(), line.size());
    }
    if (n == s.kill_at) ::kill(::getpid(), SIGKILL);
}

}  // namespace orvane::platform
