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

# A stop signal to this script alone (timeout, an editor's stop button, a service manager) goes
# on to the launcher, which is waited for before the clean-up: it must not outlive the script
# with its window or the data folder's lock.
launcher_pid=
signals=0
forward() {
  if [[ -z $launcher_pid ]]; then exit $((128 + $2)); fi
  signals=$((signals + 1))
  kill -s "$1" "$launcher_pid" 2>/dev/null || true
}
trap 'forward TERM 15' TERM
trap 'forward INT 2' INT
trap 'forward HUP 1' HUP
launch() {
  # Started in the background, a program would ignore SIGINT; it gets the default back.
  env --default-signal=INT "$root/build/orvane-launcher" "$@" &
  launcher_pid=$!
  local status seen
  while :; do
    seen=$signals
    status=0; wait "$launcher_pid" || status=$?
    # A trapped signal ends the wait early; the launcher may still be on its way out.
    (( seen == signals )) && break
  done
  launcher_pid=
  if (( signals || status )); then exit "$status"; fi
}
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  launch
else
  echo "no display (DISPLAY and WAYLAND_DISPLAY unset): --status and --update on the console instead of the window"
  launch --status
  launch --update
fi
