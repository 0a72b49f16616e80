// Preloaded into the launcher in tests, in front of the C library's syscall(), which is how
// the launcher calls openat2:
//   ORVANE_OPENAT2_COUNT=FILE   at exit, appends "PID CALLS" to FILE: the openat2 calls made;
//   ORVANE_OPENAT2_MOST=N       past N calls, appends the same and ends the process (125), so
//                               that a run that would take minutes fails at once;
//   ORVANE_OPENAT2_NO_CACHED=1  answers EINVAL to a lookup only in the kernel's cache, as a
//                               kernel before 5.12 does.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<long> calls{0};

void note_calls() {
    const char* file = std::getenv("ORVANE_OPENAT2_COUNT");
    if (!file) return;
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%d %ld\n", static_cast<int>(::getpid()), calls.load());
    if (n > 0) (void)!::write(fd, line, static_cast<size_t>(n));
    ::close(fd);
}

__attribute__((destructor)) void at_exit() { note_calls(); }

}  // namespace

extern "C" long syscall(long number, ...) {
    va_list args;
    va_start(args, number);
    long a[6];
    for (long& v : a) v = va_arg(args, long);
    va_end(args);
    if (number == SYS_openat2) {
        const long made = calls.fetch_add(1) + 1;
        static const long most = std::getenv("ORVANE_OPENAT2_MOST") ? std::atol(std::getenv("ORVANE_OPENAT2_MOST")) : 0;
        if (most > 0 && made > most) {
            note_calls();
            ::_exit(125);
        }
        static const bool no_cached = std::getenv("ORVANE_OPENAT2_NO_CACHED") != nullptr;
        const auto* how = reinterpret_cast<const open_how*>(a[2]);
        if (no_cached && how && (how->resolve & RESOLVE_CACHED)) {
            errno = EINVAL;
            return -1;
        }
    }
    using Real = long (*)(long, ...);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "syscall"));
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
