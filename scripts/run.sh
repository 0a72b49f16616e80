#!/usr/bin/env bash
# Runs the launcher's main job. Without ORV_RELEASE_FEED it starts a local sample
# release feed first and points the launcher at it. Without ORVANE_HOME the data folder
# is build/sample-home (build/feed-home with an own feed), kept between runs and apart
# from the player's own. With a display it opens the launcher's window; without one it
# shows the status and brings the game up to date on the console.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[[ -x "$root/build/orvane-launcher" ]] || "$root/scripts/install-deps.sh"
# Only what the window needs, not the tests; nothing when it is up to date.
"$root/scripts/build.sh" orvane-launcher orvane-window
home="$root/build/feed-home"
if [[ -z "${ORV_RELEASE_FEED:-}" ]]; then
  home="$root/build/sample-home"
  fifo=$(mktemp -u); mkfifo "$fifo"
  python3 "$root/tools/sample_feed.py" > "$fifo" &
  feed_pid=$!
  trap 'kill $feed_pid 2>/dev/null || true; rm -f "$fifo"' EXIT
  read -r ORV_RELEASE_FEED < "$fifo"
  export ORV_RELEASE_FEED
  echo "sample release feed at $ORV_RELEASE_FEED"
fi
export ORVANE_HOME=${ORVANE_HOME:-$home}
echo "data folder $ORVANE_HOME"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  "$root/build/orvane-launcher"
else
  echo "no display (DISPLAY and WAYLAND_DISPLAY unset): --status and --update on the console instead of the window"
  "$root/build/orvane-launcher" --status
  "$root/build/orvane-launcher" --update
fi
