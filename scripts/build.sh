#!/usr/bin/env bash
# Configures and builds into build/ with every core: everything, or only the targets named
# (scripts/build.sh orvane-launcher orvane-window). Ninja rebuilds only what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# npm packages: the page font (embedded at build time) and playwright-core for the page tests.
if [[ -f "$root/package-lock.json" && ! -f "$root/node_modules/.package-lock.json" ]]; then
  (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
fi
# Once configured, Ninja runs CMake again by itself when a CMakeLists.txt changes.
if [[ ! -f "$root/build/build.ninja" ]]; then
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$root/build" -j "$(nproc)" "${targets[@]}"
