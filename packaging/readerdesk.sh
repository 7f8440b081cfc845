#!/bin/sh
# readerdesk: starts the ReaderDesk station for the user who runs it.
#
# The program reads no option, file or variable, so this launcher prepares its world:
#   - the device libraries (reader interface, photo decoder, scanner, fingerprint algorithm)
#     are looked up by bare name, so their directories, READERDESK_DEVICE_DIR of
#     @READERDESK_DEFAULTS@ (several joined by ':' are searched in order), go in front of
#     LD_LIBRARY_PATH; each must be root's alone, and the file itself is read only when
#     root owns it;
#   - the station writes zp.bmp, fp.dat and Log/ into its working directory: that is
#     ${XDG_STATE_HOME:-~/.local/state}/readerdesk, the user's own (mode 0700), never the
#     home directory or the install tree; files are made private (umask 077), a zp.bmp or
#     fp.dat that a killed station left is removed, and daily logs older than
#     READERDESK_LOG_DAYS days are removed;
#   - on the virtual device kit, the state directory through which vdev drives the virtual
#     reader and scanner is made (mode 0700) and emptied of earlier cards and fingers.
set -eu
umask 077

program=@READERDESK_LIBEXEC@/ReaderDesk
defaults=@READERDESK_DEFAULTS@

say() {
    echo "readerdesk: $*" >&2
}

@READERDESK_LAUNCHER_COMMON@
if [ $# -gt 0 ]; then
    say "takes no options (the device directories are set in $defaults)"
    exit 2
fi

READERDESK_DEVICE_DIR=@READERDESK_DEVICES@
READERDESK_LOG_DAYS=90
# The local reader service is the administrator's to turn on, in the settings file alone.
READERDESK_SERVICE_ORIGINS=
READERDESK_SERVICE_PORT=24011
# A root-owned conffile, read as Debian reads every /etc/default file; a file that others
# could have written is not read at all.
if [ -e "$defaults" ]; then
    if rd_root_trusted "$defaults"; then
        . "$defaults"
    else
        say "$defaults is not read; the built-in settings apply"
    fi
fi
if ! rd_device_path "$READERDESK_DEVICE_DIR" 1; then
    say "set READERDESK_DEVICE_DIR in $defaults to absolute directories that only root may change"
    exit 1
fi
if [ -n "$rd_library_path" ]; then
    LD_LIBRARY_PATH=$rd_library_path${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
    export LD_LIBRARY_PATH
fi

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
rd_prepare_workdir "$workdir" || exit 1
if rd_station_running "$workdir"; then
    say "a station (pid $rd_station_pid) already runs in $workdir"
    exit 1
fi
rd_remove_stale "$workdir"
rd_prune_logs "$workdir" "$READERDESK_LOG_DAYS"

# The virtual device kit: its reader and scanner take orders from vdev through a state
# directory, which must be this user's alone or is not used at all.
if [ -n "$rd_vdev" ]; then
    vdevdir=${READERDESK_VDEV_DIR-${XDG_RUNTIME_DIR:-/tmp}/readerdesk-vdev-$(id -u)}
    if [ -n "$vdevdir" ]; then
        rd_prepare_vdev "$vdevdir" || exit 1
    fi
    READERDESK_VDEV_DIR=$vdevdir
    export READERDESK_VDEV_DIR
fi

export READERDESK_SERVICE_ORIGINS READERDESK_SERVICE_PORT
cd "$workdir"
exec "$program"
