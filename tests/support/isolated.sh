#!/bin/sh
# Runs a test command in network and process namespaces of its own, so that the loopback ports it
# listens on and the kvn.exe processes it ends belong to it alone, whatever other test runs on this
# machine are doing; whatever it leaves running ends with it. Where no namespaces can be made
# (without root's rights), such commands take turns through a lock shared by the whole machine.
set -eu
if unshare --net --pid --mount-proc --fork --kill-child true 2>/dev/null; then
  exec unshare --net --pid --mount-proc --fork --kill-child sh -c 'ip link set lo up && "$@"' isolated "$@"
fi
exec flock "${TMPDIR:-/tmp}/korvane-isolated-tests.lock" "$@"
