#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
# The folders of src/ include one another in one direction only.
python3 "$root/scripts/check_layers.py"
# The window and page tests need a display; start a virtual one when there is none.
if [[ -z "${DISPLAY:-}" ]]; then
  for n in $(seq 90 130); do [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || break; done
  export DISPLAY=:$n
  Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi
cd "$root/build"
ctest --output-on-failure -j "$(nproc)" --timeout 900

# The same suites again under the sanitizers, then every fuzz target for a bounded time.
"$root/scripts/sanitize.sh"
"$root/scripts/fuzz.sh" "${ORVANE_FUZZ_SECONDS:-30}"
