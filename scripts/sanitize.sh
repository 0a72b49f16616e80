#!/usr/bin/env bash
# Runs the unit and end-to-end suites again under AddressSanitizer + UndefinedBehaviorSanitizer,
# and the concurrency tests under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

asan="$root/build-asan"
cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$asan" -j "$jobs"
# The page suite runs in the browser, and the window suites drive WebKit, which is too slow under
# the sanitizers to open its window reliably; both run in the normal pass, as does the test of
# scripts/run.sh, which builds and starts build/'s launcher.
(cd "$asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp" \
  ctest --output-on-failure -j "$jobs" --timeout 900 -E '^(page_|Window|RunScript)')

tsan="$root/build-tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$tsan" -j "$jobs"
# Tests that run work on several threads at once carry one of these names.
(cd "$tsan" && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$root/scripts/tsan.supp" \
  ctest --output-on-failure -j "$jobs" --timeout 900 -R 'Racing|Overlapping|Concurrent|TwoInstalls|PadThread|Watcher|RunningPrograms|RunningGame')
