// The running-game check alone, for running_check_bench.py: runs ensure_no_program_runs_from
// on FOLDER many times and prints the median and the slowest run in milliseconds, and whether
// the folder counted as in use.
//   bench_running_check FOLDER [RUNS]
// With --hold it is instead one of the other processes, shaped as a desktop program: it maps
// MAPPINGS distinct one-page regions of the files in FILES (a page of every other offset, so
// that no two regions merge) and holds DESCRIPTORS descriptors of them, says "ready" on its
// standard output and waits to be killed.
//   bench_running_check --hold FILES [MAPPINGS] [DESCRIPTORS]
// With --hold-anonymous the same shape holds memory of no file: MAPPINGS one-page anonymous
// regions whose protection alternates (so that no two merge), and DESCRIPTORS descriptors of
// /dev/null.
//   bench_running_check --hold-anonymous [MAPPINGS] [DESCRIPTORS]
#include "platform/running_programs.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int wait_to_be_killed() {
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) ::pause();
}

int hold(const char* folder, int mappings, int descriptors) {
    std::vector<std::string> files;
    if (DIR* dir = ::opendir(folder)) {
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.') files.push_back(std::string(folder) + "/" + e->d_name);
        ::closedir(dir);
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no files in %s\n", folder);
        return 2;
    }
    const long page = ::sysconf(_SC_PAGESIZE);
    for (int i = 0; i < mappings; ++i) {
        const std::string& path = files[static_cast<std::size_t>(i) % files.size()];
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st{};
        const off_t offset = 2 * page * static_cast<off_t>(static_cast<std::size_t>(i) / files.size());
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size < offset + page) {
            std::fprintf(stderr, "%s is too small for %d mappings\n", path.c_str(), mappings);
            return 2;
        }
        const bool mapped = ::mmap(nullptr, static_cast<std::size_t>(page), PROT_READ, MAP_PRIVATE, fd, offset) != MAP_FAILED;
        ::close(fd);
        if (!mapped) {
            std::perror("mmap");
            return 2;
        }
    }
    for (int i = 0; i < descriptors; ++i) {
        if (::open(files[static_cast<std::size_t>(i) % files.size()].c_str(), O_RDONLY | O_CLOEXEC) < 0) {
            std::perror("open");
            return 2;
        }
    }
    return wait_to_be_killed();
}

int hold_anonymous(int mappings, int descriptors) {
    const long page = ::sysconf(_SC_PAGESIZE);
    // One reservation of MAPPINGS pages, every other one made readable: each page a line of
    // its own.
    const std::size_t length = static_cast<std::size_t>(page) * static_cast<std::size_t>(mappings);
    auto* base = static_cast<char*>(::mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base == MAP_FAILED) {
        std::perror("mmap");
        return 2;
    }
    for (int i = 0; i < mappings; i += 2) {
        if (::mprotect(base + page * i, static_cast<std::size_t>(page), PROT_READ) != 0) {
            std::perror("mprotect");
            return 2;
        }
    }
    for (int i = 0; i < descriptors; ++i) {
        if (::open("/dev/null", O_RDONLY | O_CLOEXEC) < 0) {
            std::perror("open");
            return 2;
        }
    }
    return wait_to_be_killed();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--hold")
        return hold(argv[2], argc > 3 ? std::atoi(argv[3]) : 1000, argc > 4 ? std::atoi(argv[4]) : 500);
    if (argc >= 2 && std::string(argv[1]) == "--hold-anonymous")
        return hold_anonymous(argc > 2 ? std::atoi(argv[2]) : 1000, argc > 3 ? std::atoi(argv[3]) : 500);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr,
                     "usage: bench_running_check FOLDER [RUNS] | --hold FILES [MAPPINGS] [DESCRIPTORS] | "
                     "--hold-anonymous [MAPPINGS] [DESCRIPTORS]\n");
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
