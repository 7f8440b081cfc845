#!/usr/bin/env bash
# vdev names the command that starts a station as it was installed: scripts/run for the
# build tree's vdev, readerdesk on the kit named in its settings for a copy elsewhere (as
# the package installs it).
#   vdev_hint.sh <build tree's vdev>
# In a cross-built suite vdev runs as an argument of READERDESK_TEST_EMULATOR.
set -euo pipefail
vdev=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 0700 "$tmp"
cp "$vdev" "$tmp/vdev"
status=0
for case in "$vdev|scripts/run" \
    "$tmp/vdev|readerdesk, with the kit named in READERDESK_DEVICE_DIR of /etc/default/readerdesk"; do
    program=${case%|*}
    command=${case#*|}
    # shellcheck disable=SC2086 # the emulator's words
    out=$(READERDESK_VDEV_DIR=$tmp ${READERDESK_TEST_EMULATOR:-} "$program" card lift 2>&1) && {
        echo "FAIL: $program card lift succeeded without a station" >&2
        status=1
    }
    grep -qF "(start one with $command)" <<<"$out" || {
        echo "FAIL: $program does not name $command: $out" >&2
        status=1
    }
done
exit $status
