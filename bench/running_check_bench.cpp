// The running-game check alone, for running_check_bench.py: runs ensure_no_program_runs_from
// on FOLDER many times and prints the median and the slowest run in milliseconds, and whether
// the folder counted as in use.
//   bench_running_check FOLDER [RUNS]
#include "platform/running_programs.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bench_running_check FOLDER [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
    std::vector<double> ms;
    bool busy = false;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        busy = !orvane::platform::ensure_no_program_runs_from(argv[1]);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.2f %.2f %s\n", ms[ms.size() / 2], ms.back(), busy ? "busy" : "free");
    return 0;
}
