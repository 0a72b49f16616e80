#!/usr/bin/env bash
# Every performance figure of the launcher beside its comparison, measured in one run.
# Usage: bash bench/run_all.sh [--quick]   (--quick: one run per side of the 1 GiB benchmarks)
# Needs about 6 GiB free under ${ORVANE_BENCH_WORK:-/tmp/orvane-bench}.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=3
[[ "${1:-}" == "--quick" ]] && runs=1
cmake -S "$root/bench" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build-bench" -j "$(nproc)" --target bench_download bench_unpack bench_status \
  bench_pad_idle bench_running_check orvane-launcher >/dev/null
echo "== download + verify, unpack + swap (1 GiB)"
python3 "$root/bench/run_benchmarks.py" --bin "$root/build-bench" --work "${ORVANE_BENCH_WORK:-/tmp/orvane-bench}" \
  --runs "$runs"
echo "== status command"
"$root/build-bench/bench_status" 300
echo "== console status"
python3 "$root/bench/console_status_bench.py" --launcher "$root/build-bench/orvane/orvane-launcher"
# The last three report a missed goal in their exit code; the others run anyway.
missed=0
echo "== the running-game check before the swap: 2,000 small processes, 300 desktop-shaped ones (of files, of anonymous memory), one costly command line"
python3 "$root/bench/running_check_bench.py" --launcher "$root/build-bench/orvane/orvane-launcher" \
  --check "$root/build-bench/bench_running_check" || missed=1
echo "== the window in front, downloading and while the player is elsewhere"
python3 "$root/bench/window_idle.py" --launcher "$root/build-bench/orvane/orvane-launcher" || missed=1
echo "== gamepad thread idle"
"$root/build-bench/bench_pad_idle" || missed=1
exit "$missed"
