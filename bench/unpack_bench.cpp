// Unpack + swap of one build, for run_benchmarks.py.
//   bench_unpack ARCHIVE DATA_DIR
#include "install/install_archive.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_unpack ARCHIVE DATA_DIR\n");
        return 2;
    }
    ::setenv("ORVANE_HOME", argv[2], 1);
    if (auto done = orvane::install_archive(argv[1]); !done) {
        std::fprintf(stderr, "error: %s\n", done.error().c_str());
        return 1;
    }
    return 0;
}
