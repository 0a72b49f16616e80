// CPU use of the gamepad reader thread left idle for 10 s, with no pad and with one idle
// (virtual) pad connected; how long a press of that pad takes to become a "pad" event; and, for
// comparison, the same wait done with SDL's own SDL_WaitEventTimeout. Goal: under 0.5 % of one
// core with and without the pad, and every press within one frame (16 ms) of the page, of which
// the window's way to the page takes about a millisecond.
#include "app/app.hpp"
#include "fake_app_handle.hpp"
#include "pad/pad_reader.hpp"

#include <SDL.h>
#include <fmt/core.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

double seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9; }

double thread_cpu(pthread_t thread) {
    clockid_t clock;
    timespec t{};
    if (pthread_getcpuclockid(thread, &clock) == 0) clock_gettime(clock, &t);
    return seconds(t);
}

double process_cpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// How often a thread, found by the name given to it, has gone to sleep: its wake-ups, whose
// cost depends on the machine far more than the work between them (a busy virtual machine
// charges a sleeping thread several times what an idle one does).
long sleeps(const std::string& name) {
    namespace fs = std::filesystem;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (!std::getline(comm, line) || line != name) continue;
        std::ifstream status(task.path() / "status");
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return 0;
}

struct Measure {
    double thread_percent;
    double process_percent;
    double wakeups;  // a second
};

// Lets `thread` settle for a second, then measures it and the whole process over `span`.
Measure measure(pthread_t thread, const std::string& name, std::chrono::seconds span) {
    pthread_setname_np(thread, name.c_str());
    std::this_thread::sleep_for(1s);
    const double thread0 = thread_cpu(thread), process0 = process_cpu();
    const long sleeps0 = sleeps(name);
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(span);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    return {100.0 * (thread_cpu(thread) - thread0) / wall, 100.0 * (process_cpu() - process0) / wall,
            static_cast<double>(sleeps(name) - sleeps0) / wall};
}

struct Latency {
    double median_ms;
    double p95_ms;
    double max_ms;
};

// Presses the pad's South button `count` times at random moments of the reader's polling and
// times each press until the reader has sent its "a".
Latency press_latency(SDL_Joystick* pad, orvane::test::FakeAppHandle& handle, int count) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause_us(20'000, 50'000);
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
        const std::size_t mark = handle.events().size();
        const auto pressed = std::chrono::steady_clock::now();
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
        const bool sent = handle.wait_for_events([&](const auto& events) { return events.size() > mark; });
        const auto arrived = std::chrono::steady_clock::now();
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 0);
        if (sent) ms.push_back(std::chrono::duration<double, std::milli>(arrived - pressed).count());
    }
    if (ms.empty()) return {0, 0, 0};
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back()};
}

}  // namespace

int main() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);  // no display needed, also when run by hand
    auto client = orvane::HttpClient::build();
    if (!client) {
        fmt::print(stderr, "{}\n", client.error());
        return 1;
    }
    auto* app = new orvane::App(std::move(*client), false);  // the reader thread keeps it to the end
    auto handle = std::make_shared<orvane::test::FakeAppHandle>(*app);

    std::thread reader(orvane::pad_reader_thread, handle->clone_handle());
    const Measure ours = measure(reader.native_handle(), "pad-reader", 10s);
    fmt::print("pad reader thread, idle, no pad: {:.2f} % of one core (whole process {:.2f} %), {:.0f} wake-ups "
               "a second, {} events\n",
               ours.thread_percent, ours.process_percent, ours.wakeups, handle->events().size());

    // The same with one (virtual) pad connected and left alone.
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "idle pad";
    const int pad = SDL_JoystickAttachVirtualEx(&desc);
    const Measure with_pad = measure(reader.native_handle(), "pad-reader", 10s);
    fmt::print("pad reader thread, one idle pad connected: {:.2f} % of one core, {:.0f} wake-ups a second\n",
               with_pad.thread_percent, with_pad.wakeups);

    // The pad's presses, until the reader sends them on.
    SDL_Joystick* joystick = SDL_JoystickOpen(pad);
    const Latency latency = press_latency(joystick, *handle, 200);
    fmt::print("press to \"pad\" event, 200 presses: median {:.1f} ms, 95 % within {:.1f} ms, longest {:.1f} ms\n",
               latency.median_ms, latency.p95_ms, latency.max_ms);
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(pad);

    // The same 30 ms wait through SDL's own call, which polls every millisecond.
    std::atomic<bool> stop{false};
    std::thread sdl_wait([&] {
        SDL_Event event;
        while (!stop) SDL_WaitEventTimeout(&event, 30);
    });
    const Measure theirs = measure(sdl_wait.native_handle(), "sdl-wait", 10s);
    stop = true;
    sdl_wait.join();
    fmt::print("comparison, SDL_WaitEventTimeout(30 ms) loop: {:.2f} % of one core, {:.0f} wake-ups a second\n",
               theirs.thread_percent, theirs.wakeups);

    reader.detach();
    std::fflush(stdout);
    std::_Exit(ours.thread_percent < 0.5 && with_pad.thread_percent < 0.5 ? 0 : 1);
}
