#!/bin/sh
# Runs "$@" with /dev replaced by a tmpfs holding the usual nodes and an empty render node, as
# WebKit finds /dev on a machine with a GPU. Start it in a mount namespace of its own (unshare
# --mount). The X server's socket lies in /tmp, so a window still reaches the display.
set -e
stage=$(mktemp -d)
mount -t tmpfs -o mode=755 tmpfs "$stage"
for n in null zero full random urandom tty ptmx; do : > "$stage/$n"; mount --bind "/dev/$n" "$stage/$n"; done
mkdir "$stage/shm" "$stage/pts" "$stage/dri"
mount --bind /dev/shm "$stage/shm"
mount --bind /dev/pts "$stage/pts"
ln -s /proc/self/fd "$stage/fd"
: > "$stage/dri/renderD128"
mount --move "$stage" /dev
rmdir "$stage"
exec "$@"
