#!/usr/bin/env bash
# Runs the launcher's main job. Without ORV_RELEASE_FEED it starts a local sample
# release feed first and points the launcher at it. Without ORVANE_HOME the data folder
# is build/sample-home (build/feed-home with an own feed), kept between runs and apart
# from the player's own. With a display it opens the launcher's window; without one it
# shows the status and brings the game up to date on the console.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# A stop signal to this script alone (timeout, an editor's stop button, a service manager) ends
# the run at whatever step it has reached, with 128 + the signal's number, and starts nothing
# more. A foreground step would hold the signal back until it ended, so every long step runs in
# the background, in a process group of its own (job control), and is waited for; a stop sends
# the whole group SIGTERM (a build's compilers too, and what a step started in the background,
# which ignores SIGINT) and waits until none of it runs. The launcher instead gets the signal
# itself and is waited for: it must not outlive the script with its window or the data folder's
# lock, and a game it started, which shares its group, runs on.
set -m
launcher_pid=
signals=0
feed_pid=
fifo=

# Whether a process of the group runs (one that has ended may wait as a zombie for its parent).
group_runs() {
  local stat line fields
  for stat in /proc/[0-9]*/stat; do
    { read -r line < "$stat"; } 2>/dev/null || continue
    read -ra fields <<< "${line##*) }"  # state, parent, group, ...
    [[ ${fields[2]} == "$1" && ${fields[0]} != Z ]] && return 0
  done
  return 1
}
# Stops the job's group and waits until none of it runs.
stop_group() {
  kill -s TERM -- "-$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  while group_runs "$1"; do sleep 0.1; done
}
# No `return` here: run from a trap during `wait`, it would leave the function that waits.
stop() {
  if [[ -n $launcher_pid ]]; then
    signals=$((signals + 1))
    kill -s "$1" "$launcher_pid" 2>/dev/null || true
  else
    trap '' TERM INT HUP  # a second signal must not cut the stopping short
    local job
    for job in $(jobs -p); do stop_group "$job"; done
    exit $((128 + $2))
  fi
}
trap 'stop TERM 15' TERM
trap 'stop INT 2' INT
trap 'stop HUP 1' HUP
cleanup() {
  if [[ -n $feed_pid ]]; then stop_group "$feed_pid"; fi
  if [[ -n $fifo ]]; then rm -f "$fifo"; fi
}
trap cleanup EXIT
step() {
  "$@" &
  wait "$!"
}

[[ -x "$root/build/orvane-launcher" ]] || step "$root/scripts/install-deps.sh"
# Only what the window needs, not the tests; nothing when it is up to date.
step "$root/scripts/build.sh" orvane-launcher orvane-window
home="$root/build/feed-home"
if [[ -z "${ORV_RELEASE_FEED:-}" ]]; then
  home="$root/build/sample-home"
  fifo=$(mktemp -u); mkfifo "$fifo"
  python3 "$root/tools/sample_feed.py" > "$fifo" &
  feed_pid=$!
  read -r ORV_RELEASE_FEED < "$fifo"
  export ORV_RELEASE_FEED
  echo "sample release feed at $ORV_RELEASE_FEED"
fi
export ORVANE_HOME=${ORVANE_HOME:-$home}
echo "data folder $ORVANE_HOME"

launch() {
  "$root/build/orvane-launcher" "$@" &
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
