#!/usr/bin/env bash
# Configures and builds into build/ with every core.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# npm packages: the page font (embedded at build time) and playwright-core for the page tests.
if [[ -f "$root/package-lock.json" && ! -f "$root/node_modules/.package-lock.json" ]]; then
  (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
fi
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)"
