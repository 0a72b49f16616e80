#!/usr/bin/env bash
# CPU use of the idle gamepad reader thread over 10 s (goal: under 1 % of one core), with SDL's
# own timed wait beside it for comparison. Exits non-zero when the goal is missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
[[ -f "$build/build.ninja" ]] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target bench_pad_idle >/dev/null
SDL_VIDEODRIVER=dummy "$build/src/pad/bench_pad_idle"
