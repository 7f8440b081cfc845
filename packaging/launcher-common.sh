# Functions both launchers share (scripts/run sources this file; the installed launcher
# carries a copy of it). POSIX sh: the installed launcher runs under dash.
# Each launcher defines say() for its messages before it calls any of these.

# rd_owner_mode PATH: prints "<uid> <octal mode>" of PATH, following a link.
rd_owner_mode() {
    stat -L -c '%u %a' -- "$1" 2>/dev/null
}

# rd_root_trusted PATH: true when PATH and every directory above it belong to root and
# nobody else may write them (a sticky directory such as /tmp may be world-writable: its
# entries can be renamed or removed only by their owners). Otherwise says why and fails.
rd_root_trusted() {
    # The file or directory a link leads to, and the directories above that one.
    _p=$(readlink -f -- "$1") || {
        say "$1 cannot be resolved"
        return 1
    }
    while :; do
        set -- $(rd_owner_mode "$_p")
        if [ $# -ne 2 ]; then
            say "$_p cannot be examined"
            return 1
        fi
        if [ "$1" != 0 ]; then
            say "$_p is not owned by root"
            return 1
        fi
        # Mode digits: [special]owner group other; write is bit 2 of group and other.
        _m=$2
        _other=$((0$_m & 07))
        _group=$(((0$_m >> 3) & 07))
        _sticky=$(((0$_m >> 9) & 01))
        if [ "$_sticky" -eq 0 ] && [ $(((_group | _other) & 2)) -ne 0 ]; then
            say "$_p may be written by users other than root"
            return 1
        fi
        [ "$_p" = / ] && return 0
        _p=${_p%/*}
        [ -n "$_p" ] || _p=/
    done
}

# rd_device_path LIST ROOT_ONLY: checks a colon-separated list of device directories,
# searched in the order given, and sets rd_library_path to their physical paths, joined
# by colons, and rd_vdev to the first of them holding the virtual kit's vdev (or empty).
# An empty or relative entry would make the loader search the working directory: refused.
# With ROOT_ONLY=1 a directory must also be root's alone (rd_root_trusted), since the
# loader applies it to every library of the program, Qt included. A directory that does
# not exist is left out with a message: the window says which device did not start.
rd_device_path() {
    rd_library_path=
    rd_vdev=
    _list=$1
    _root_only=$2
    case "$_list" in
        "" | :* | *: | *::*)
            say "an empty device directory entry in '$_list' (it would mean the working directory)"
            return 1
            ;;
    esac
    _rest=$_list:
    while [ -n "$_rest" ]; do
        _dir=${_rest%%:*}
        _rest=${_rest#*:}
        case "$_dir" in
            /*) ;;
            *)
                say "the device directory '$_dir' is not an absolute path"
                return 1
                ;;
        esac
        if [ ! -d "$_dir" ]; then
            say "the device directory $_dir does not exist; left out"
            continue
        fi
        _real=$(cd -P -- "$_dir" && pwd -P) || {
            say "the device directory $_dir cannot be entered"
            return 1
        }
        if [ "$_root_only" = 1 ] && ! rd_root_trusted "$_real"; then
            say "the device directory $_dir is refused: only root may own and change it"
            return 1
        fi
        rd_library_path=${rd_library_path:+$rd_library_path:}$_real
        if [ -z "$rd_vdev" ] && [ -x "$_real/vdev" ]; then
            rd_vdev=$_real
        fi
    done
}

# rd_prepare_workdir DIR: the user's working directory, made mode 0700 when missing.
# Refused when it is a link, not this user's, or others may write into it (they could
# plant links where the station writes its files and log).
rd_prepare_workdir() {
    _w=$1
    if [ -L "$_w" ] || { [ -e "$_w" ] && [ ! -d "$_w" ]; }; then
        say "$_w is not a directory"
        return 1
    fi
    if [ ! -d "$_w" ]; then
        mkdir -p -- "${_w%/*}" && mkdir -m 0700 -- "$_w" || {
            say "cannot make the working directory $_w"
            return 1
        }
    fi
    if [ ! -O "$_w" ]; then
        say "the working directory $_w belongs to another user"
        return 1
    fi
    if [ -n "$(find "$_w" -maxdepth 0 -perm /022)" ]; then
        say "others may write into the working directory $_w (chmod 700 it)"
        return 1
    fi
    chmod 0700 -- "$_w"
}

# rd_remove_stale DIR: removes the photo and fingerprint files a station killed earlier
# left behind, before the next one starts. Regular files and links only; a link is
# removed itself, never followed. Anything else is left and named.
rd_remove_stale() {
    for _f in "$1/zp.bmp" "$1/fp.dat"; do
        if [ -L "$_f" ] || [ -f "$_f" ]; then
            rm -f -- "$_f"
        elif [ -e "$_f" ]; then
            say "$_f is not a regular file; left in place"
        fi
    done
}

# rd_prune_logs DIR DAYS: removes the daily logs Log/log_YYYY-MM-DD.log whose day lies
# more than DAYS days back (0 keeps every log). Only regular files of that name in Log/
# itself; links are not followed, Log/ as a link is not entered.
rd_prune_logs() {
    _log=$1/Log
    _days=$2
    case "$_days" in
        "" | *[!0-9]*)
            say "READERDESK_LOG_DAYS '$_days' is not a number of days; no log is removed"
            return 0
            ;;
    esac
    _days=$(expr "$_days" + 0 || :) # a leading zero is not octal here
    [ "$_days" -gt 0 ] || return 0
    [ -d "$_log" ] && [ ! -L "$_log" ] || return 0
    _cutoff=$(date -d "$_days days ago" +%Y%m%d) || return 0
    for _f in "$_log"/log_[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9].log; do
        [ -f "$_f" ] && [ ! -L "$_f" ] || continue
        _day=${_f##*/log_}
        _day=${_day%.log}
        _day=$(echo "$_day" | tr -d -)
        if [ "$_day" -lt "$_cutoff" ]; then
            rm -f -- "$_f"
        fi
    done
}

# rd_station_running DIR: true when a ReaderDesk of this user already runs in DIR. A second
# station there would remove the first one's photo and fingerprint files.
rd_station_running() {
    for _proc in /proc/[0-9]*; do
        # -ef compares the directories themselves, without a process for each entry.
        [ "$_proc/cwd" -ef "$1" ] || continue
        _exe=$(readlink "$_proc/exe" 2>/dev/null) || continue
        if [ "${_exe##*/}" = ReaderDesk ]; then
            rd_station_pid=${_proc#/proc/}
            return 0
        fi
    done
    return 1
}

# rd_prepare_vdev DIR: the state directory through which vdev drives the virtual reader
# and scanner: this user's alone (mode 0700), and emptied of earlier cards and fingers.
rd_prepare_vdev() {
    _v=$1
    if [ -L "$_v" ] || { [ -e "$_v" ] && [ ! -d "$_v" ]; }; then
        say "$_v is not a directory; set READERDESK_VDEV_DIR to another place"
        return 1
    fi
    if [ ! -d "$_v" ]; then
        mkdir -m 0700 -- "$_v" || return 1
    fi
    if [ ! -O "$_v" ] || [ -n "$(find "$_v" -maxdepth 0 -perm /022)" ]; then
        say "$_v belongs to another user or others may write into it"
        return 1
    fi
    _pid=$(cat "$_v/reader/station" 2>/dev/null || true)
    if [ -n "$_pid" ] && kill -0 "$_pid" 2>/dev/null; then
        say "a station (pid $_pid) already runs on the virtual devices of $_v"
        return 1
    fi
    rm -rf -- "$_v/reader" "$_v/scanner"
}
