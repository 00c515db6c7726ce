#!/bin/sh
# Runs a test command in network, process and mount namespaces of its own, so that the loopback
# ports it listens on and the kvn.exe processes it ends belong to it alone, whatever other test runs
# on this machine are doing; whatever it leaves running ends with it. Where no namespaces can be made
# (without root's rights), such commands take turns through a lock shared by the whole machine.
#
# An X server here finds every display free, as its sockets are abstract ones of this network, so
# each namespace's Xvfb is display 0. The files named after the display number (the socket's path,
# the keyboard map each server start and reset compiles) would then be shared with every other
# namespace's display 0 (one server replacing another's socket, a keyboard map read while another
# server writes it, which ends that server), so they lie in folders of this namespace's own.
# KORVANE_OWN_MOUNTS tells a test that its mounts stay in its own mount namespace.
set -eu
if unshare --net --pid --mount-proc --fork --kill-child true 2>/dev/null; then
  KORVANE_OWN_MOUNTS=1 exec unshare --net --pid --mount-proc --fork --kill-child sh -c '
    set -e
    ip link set lo up
    for folder in /tmp/.X11-unix /var/lib/xkb; do
      mkdir -p "$folder"
      mount -t tmpfs -o mode=1777 korvane-test-x "$folder"
    done
    "$@"' isolated "$@"
fi
exec flock "${TMPDIR:-/tmp}/korvane-isolated-tests.lock" "$@"
