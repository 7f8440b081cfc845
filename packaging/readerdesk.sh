#!/bin/sh
# readerdesk: starts the ReaderDesk station for the user who runs it.
#
# The program reads no option, file or variable, so this launcher prepares its world:
#   - the device libraries (reader interface, photo decoder, scanner, fingerprint algorithm)
#     are looked up by bare name, so their directories, READERDESK_DEVICE_DIR of
#     @READERDESK_DEFAULTS@ (several joined by ':' are searched in order), go in front of
#     LD_LIBRARY_PATH; each must exist and be root's alone, and the file itself is read
#     only when root owns it and nobody else may write it. The default is the real devices:
#     our module driver for the reader, then the directory for a maker's libraries; the
#     virtual device kit is used only when its directory is named;
#   - the station writes zp.bmp, fp.dat and Log/ into its working directory: that is
#     ${XDG_STATE_HOME:-~/.local/state}/readerdesk, the user's own (mode 0700), never the
#     home directory or the install tree; files are made private (umask 077), a zp.bmp or
#     fp.dat that a killed station left is removed, and, once a day, daily logs older than
#     READERDESK_LOG_DAYS days are removed;
#   - the records of reads, READERDESK_RECORDS (off, results or full; default off) and
#     READERDESK_RECORDS_DAYS (default 30), come from the settings file alone and are passed
#     on; the station keeps them in records.db in the working directory;
#   - on the virtual device kit, the state directory through which vdev drives the virtual
#     reader and scanner is made (mode 0700) and emptied of earlier cards and fingers.
# A refusal goes to standard error, to the user's journal (tag readerdesk) and, started
# from the desktop, to a desktop notification or dialog.
set -eu
umask 077

program=@READERDESK_LIBEXEC@/ReaderDesk
defaults=@READERDESK_DEFAULTS@

# Every message goes to standard error and to the journal: a desktop user sees no stderr.
said=
say() {
    echo "readerdesk: $*" >&2
    logger -t readerdesk -p user.warning -- "$*" 2>/dev/null || :
    said=${said:+$said
}$*
}
# refuse: the station does not start. Started from the desktop (no terminal), what was said
# is shown there too, with the fix.
refuse() {
    if [ ! -t 2 ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        # A notification where a notification service runs, else a dialog that waits.
        title="ReaderDesk did not start"
        command -v notify-send >/dev/null 2>&1 &&
            notify-send -u critical -a readerdesk -i readerdesk -- "$title" "$said" 2>/dev/null ||
            { command -v zenity >/dev/null 2>&1 &&
                zenity --error --title="$title" --no-markup --text="$said" 2>/dev/null; } ||
            { command -v xmessage >/dev/null 2>&1 &&
                xmessage -center "$title:
$said" 2>/dev/null; } || :
    fi
    exit 1
}

@READERDESK_LAUNCHER_COMMON@
if [ $# -gt 0 ]; then
    echo "readerdesk: takes no options (the device directories are set in $defaults)" >&2
    exit 2
fi

READERDESK_DEVICE_DIR=@READERDESK_DEVICE_DEFAULT@
READERDESK_LOG_DAYS=90
# The local reader service is the administrator's to turn on, in the settings file alone.
READERDESK_SERVICE_ORIGINS=
READERDESK_SERVICE_PORT=1011
READERDESK_SERVICE_USER_PORT_ORIGINS=
# So are the records of reads: nothing is kept unless the settings file says so.
READERDESK_RECORDS=off
READERDESK_RECORDS_DAYS=30
# A root-owned conffile, read as Debian reads every /etc/default file, from the very path
# that was checked; a file that others could have written is not read at all.
if [ -e "$defaults" ]; then
    if rd_root_trusted "$defaults"; then
        . "$rd_trusted_path"
    else
        say "$defaults is not read; the built-in settings apply"
    fi
fi
if ! rd_device_path "$READERDESK_DEVICE_DIR" 1; then
    say "set READERDESK_DEVICE_DIR in $defaults to existing absolute directories that only root may change"
    refuse
fi
if [ -n "$rd_library_path" ]; then
    LD_LIBRARY_PATH=$rd_library_path${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
    export LD_LIBRARY_PATH
fi

# The working directory. A relative XDG_STATE_HOME is invalid and ignored.
if [ -z "${HOME:-}" ]; then
    say "HOME is not set"
    refuse
fi
state=${XDG_STATE_HOME:-}
case "$state" in
    /*) ;;
    *) state=$HOME/.local/state ;;
esac
rd_enter_workdir "$state/readerdesk" || refuse
workdir=$rd_workdir
if rd_station_running "$workdir"; then
    say "a station (pid $rd_station_pid) already runs in $workdir; use its window"
    refuse
fi
rd_remove_stale "$workdir"
rd_prune_logs "$workdir" "$READERDESK_LOG_DAYS"

# The virtual device kit: its reader and scanner take orders from vdev through a state
# directory, which must be this user's alone or is not used at all.
if [ -n "$rd_vdev" ]; then
    vdevdir=${READERDESK_VDEV_DIR-${XDG_RUNTIME_DIR:-/tmp}/readerdesk-vdev-$(id -u)}
    if [ -n "$vdevdir" ]; then
        rd_prepare_vdev "$vdevdir" || refuse
    fi
    READERDESK_VDEV_DIR=$vdevdir
    export READERDESK_VDEV_DIR
    logger -t readerdesk -p user.notice -- "starting on the virtual device kit in $rd_vdev:" \
        "cards and fingers are simulated (training and demonstrations only)" 2>/dev/null || :
else
    # Not on the kit: an empty state directory, so that nothing takes orders from vdev.
    READERDESK_VDEV_DIR=
    export READERDESK_VDEV_DIR
fi

export READERDESK_SERVICE_ORIGINS READERDESK_SERVICE_PORT READERDESK_SERVICE_USER_PORT_ORIGINS
export READERDESK_RECORDS READERDESK_RECORDS_DAYS
exec "$program"
