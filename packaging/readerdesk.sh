#!/bin/sh
# readerdesk: starts the ReaderDesk station for the user who runs it.
#
# The program reads no option, file or variable, so this launcher prepares its world:
#   - the device libraries (reader interface, photo decoder, scanner, fingerprint algorithm)
#     are looked up by bare name, so their directory, READERDESK_DEVICE_DIR of
#     @READERDESK_DEFAULTS@, goes in front of LD_LIBRARY_PATH;
#   - the station writes zp.bmp, fp.dat and Log/ into its working directory: that is
#     ${XDG_STATE_HOME:-~/.local/state}/readerdesk, the user's own (mode 0700), never the
#     home directory or the install tree;
#   - on the virtual device kit, the state directory through which vdev drives the virtual
#     reader and scanner is made (mode 0700) and emptied of earlier cards and fingers.
set -eu

program=@READERDESK_LIBEXEC@/ReaderDesk

say() {
    echo "readerdesk: $*" >&2
}

if [ $# -gt 0 ]; then
    say "takes no options (the device directory is set in @READERDESK_DEFAULTS@)"
    exit 2
fi

READERDESK_DEVICE_DIR=@READERDESK_DEVICES@
# A root-owned conffile, read as Debian reads every /etc/default file.
if [ -r @READERDESK_DEFAULTS@ ]; then
    . @READERDESK_DEFAULTS@
fi
devices=$READERDESK_DEVICE_DIR
if [ ! -d "$devices" ]; then
    # The window still opens and says which device did not start.
    say "device directory $devices does not exist (see @READERDESK_DEFAULTS@)"
fi
LD_LIBRARY_PATH=$devices${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export LD_LIBRARY_PATH

# The working directory. A relative XDG_STATE_HOME is invalid and ignored.
if [ -z "${HOME:-}" ]; then
    say "HOME is not set"
    exit 1
fi
state=${XDG_STATE_HOME:-}
case "$state" in
    /*) ;;
    *) state=$HOME/.local/state ;;
esac
workdir=$state/readerdesk
mkdir -p "$state"
if [ ! -d "$workdir" ]; then
    mkdir -m 0700 "$workdir"
fi
if [ ! -O "$workdir" ]; then
    say "$workdir belongs to another user"
    exit 1
fi
chmod 0700 "$workdir"

# The virtual device kit: its reader and scanner take orders from vdev through a state
# directory, which must be this user's alone or is not used at all.
if [ -x "$devices/vdev" ]; then
    vdevdir=${READERDESK_VDEV_DIR-${XDG_RUNTIME_DIR:-/tmp}/readerdesk-vdev-$(id -u)}
    if [ -n "$vdevdir" ]; then
        if [ -L "$vdevdir" ] || { [ -e "$vdevdir" ] && [ ! -d "$vdevdir" ]; }; then
            say "$vdevdir is not a directory; set READERDESK_VDEV_DIR to another place"
            exit 1
        fi
        if [ ! -d "$vdevdir" ]; then
            mkdir -m 0700 "$vdevdir"
        fi
        if [ ! -O "$vdevdir" ] || [ -n "$(find "$vdevdir" -maxdepth 0 -perm /022)" ]; then
            say "$vdevdir belongs to another user or others may write into it"
            exit 1
        fi
        pid=$(cat "$vdevdir/reader/station" 2>/dev/null || true)
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            say "a station (pid $pid) already runs on the virtual devices of $vdevdir"
            exit 1
        fi
        # A new station starts with nothing on its reader and scanner.
        rm -rf "$vdevdir/reader" "$vdevdir/scanner"
    fi
    READERDESK_VDEV_DIR=$vdevdir
    export READERDESK_VDEV_DIR
fi

cd "$workdir"
exec "$program"
