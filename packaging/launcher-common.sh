# Functions both launchers share (scripts/run sources this file; the installed launcher
# carries a copy of it). POSIX sh: the installed launcher runs under dash.
# Each launcher defines say() for its messages before it calls any of these.

# rd_writable_by_others MODE STICKY_OK: true when the octal MODE lets users other than the
# owner write (group or other write bit). With STICKY_OK=1 a sticky directory (/tmp) passes:
# its entries can be renamed or removed only by their owners.
rd_writable_by_others() {
    _m=$((0$1))
    [ "$2" = 1 ] && [ $(((_m >> 9) & 01)) -ne 0 ] && return 1
    [ $(((_m & 07 | (_m >> 3) & 07) & 2)) -ne 0 ]
}

# rd_check_chain PATH [workdir]: PATH (physical and absolute) and every directory above it
# must belong to root, or, for the working directory, to root or PATH's own owner, and
# nobody else may write them (a sticky directory above PATH, such as /tmp, excepted; PATH
# itself never). One stat for the whole chain; says why it fails. Sets rd_top_mode to
# PATH's octal mode.
rd_check_chain() {
    _top=$1
    _kind=${2:-root}
    _owner=0
    set --
    _p=$_top
    while :; do
        set -- "$@" "$_p"
        [ "$_p" != / ] || break
        _p=${_p%/*}
        [ -n "$_p" ] || _p=/
    done
    _modes=$(stat -L -c '%u %a' -- "$@" 2>/dev/null) || {
        say "$_top cannot be examined"
        return 1
    }
    _nl='
'
    _modes=$_modes$_nl
    for _p in "$@"; do
        _line=${_modes%%"$_nl"*}
        _modes=${_modes#*"$_nl"}
        _uid=${_line% *}
        if [ "$_p" = "$_top" ]; then
            rd_top_mode=${_line#* }
            [ "$_kind" = root ] || _owner=$_uid
        fi
        if [ "$_uid" != 0 ] && [ "$_uid" != "$_owner" ]; then
            if [ "$_kind" = root ]; then
                say "$_p is not owned by root"
            else
                say "$_p belongs to another user"
            fi
            return 1
        fi
        _sticky_ok=1
        [ "$_p" != "$_top" ] || _sticky_ok=0
        if rd_writable_by_others "${_line#* }" "$_sticky_ok"; then
            if [ "$_kind" = root ]; then
                say "$_p may be written by users other than root"
            elif [ "$_p" = "$_top" ]; then
                say "others may write into the working directory $_p (chmod 700 it)"
            else
                say "others may write into $_p, above the working directory $_top"
            fi
            return 1
        fi
    done
}

# rd_root_trusted PATH: true when PATH and every directory above it belong to root and
# nobody else may write them; sets rd_trusted_path to the physical path it checked, which
# is the one to use from then on. The sticky exception holds for the directories above
# PATH only, never for PATH itself. Otherwise says why and fails.
rd_root_trusted() {
    rd_trusted_path=
    # The file or directory a link leads to, and the directories above that one.
    _t=$(readlink -f -- "$1") || {
        say "$1 cannot be resolved"
        return 1
    }
    rd_check_chain "$_t" || return 1
    rd_trusted_path=$_t
}

# rd_device_path LIST ROOT_ONLY: checks a colon-separated list of device directories,
# searched in the order given, and sets rd_library_path to their physical paths, joined
# by colons, and rd_vdev to the first of them holding the virtual kit's vdev (or empty).
# An empty or relative entry would make the loader search the working directory, and a
# physical path holding ':' would be split by the loader: both refused. A named directory
# that does not exist is refused too: a typo must not leave a device out unseen.
# With ROOT_ONLY=1 a directory must also be root's alone (rd_root_trusted), since the
# loader applies it to every library of the program, Qt included.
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
            say "the device directory $_dir does not exist"
            return 1
        fi
        # Its physical path, without a process: into it and back.
        cd -P -- "$_dir" 2>/dev/null || {
            say "the device directory $_dir cannot be entered"
            return 1
        }
        _real=$PWD
        cd - >/dev/null || :
        case "$_real" in
            *:*)
                say "the device directory $_dir resolves to $_real, which holds ':'"
                return 1
                ;;
        esac
        if [ "$_root_only" = 1 ] && ! rd_check_chain "$_real"; then
            say "the device directory $_dir is refused: only root may own and change it"
            return 1
        fi
        rd_library_path=${rd_library_path:+$rd_library_path:}$_real
        if [ -z "$rd_vdev" ] && [ -x "$_real/vdev" ]; then
            rd_vdev=$_real
        fi
    done
}

# rd_enter_workdir DIR: the user's working directory, made mode 0700 when missing. The shell
# changes into it first and then checks the directory it is in, so what is checked is what
# the station uses: refused when DIR is a link, is not this user's, or others may write into
# it or into a directory above it (they could plant links where the station writes its
# files and log, or put another directory in its place). Sets rd_workdir to its physical
# path.
rd_enter_workdir() {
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
    cd -P -- "$_w" 2>/dev/null || {
        say "cannot enter the working directory $_w"
        return 1
    }
    rd_workdir=$PWD
    if [ ! -O . ]; then
        say "the working directory $rd_workdir belongs to another user"
        return 1
    fi
    rd_check_chain "$rd_workdir" workdir || return 1
    [ "$rd_top_mode" = 700 ] || chmod 0700 .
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
# itself; links are not followed, Log/ as a link is not entered. Runs at most once a day
# (DIR/.logs-pruned holds the day of the last run) and starts no process per file.
rd_prune_logs() {
    _log=$1/Log
    _stamp=$1/.logs-pruned
    _days=$2
    case "$_days" in
        "" | *[!0-9]*)
            say "READERDESK_LOG_DAYS '$_days' is not a number of days; no log is removed"
            return 0
            ;;
    esac
    _days=${_days#"${_days%%[!0]*}"} # a leading zero is not octal here
    [ -n "$_days" ] || return 0
    [ -d "$_log" ] && [ ! -L "$_log" ] || return 0
    _today=$(date +%Y%m%d) || return 0
    _last=
    if [ -f "$_stamp" ] && [ ! -L "$_stamp" ]; then
        read -r _last <"$_stamp" || :
    fi
    [ "$_last" != "$_today:$_days" ] || return 0
    _cutoff=$(date -d "$_days days ago" +%Y%m%d) || return 0
    set --
    for _f in "$_log"/log_[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9].log; do
        [ -f "$_f" ] && [ ! -L "$_f" ] || continue
        _day=${_f##*/log_}
        _day=${_day%.log}
        _y=${_day%%-*}
        _md=${_day#*-}
        if [ "$_y${_md%-*}${_md#*-}" -lt "$_cutoff" ]; then
            set -- "$@" "$_f"
        fi
    done
    if [ $# -gt 0 ]; then
        rm -f -- "$@"
    fi
    if [ -L "$_stamp" ]; then
        rm -f -- "$_stamp"
    fi
    echo "$_today:$_days" >"$_stamp" || :
}

# rd_station_running DIR: true when a ReaderDesk of this user already runs in DIR. A second
# station there would remove the first one's photo and fingerprint files.
rd_station_running() {
    for _proc in /proc/[0-9]*; do
        # -ef compares the directories themselves, without a process for each entry.
        [ "$_proc/cwd" -ef "$1" ] || continue
        if rd_is_station "${_proc#/proc/}"; then
            rd_station_pid=${_proc#/proc/}
            return 0
        fi
    done
    return 1
}

# rd_is_station PID: true when the process PID runs the station's program.
rd_is_station() {
    _exe=$(readlink "/proc/$1/exe" 2>/dev/null) || return 1
    [ "${_exe##*/}" = ReaderDesk ]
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
    # The reader folder names the process that has the virtual reader, or the simulated
    # module, open: only a running station blocks a start. A simulated module that runs
    # keeps its folder (and the card on it); anything else is emptied.
    _pid=
    if [ -f "$_v/reader/station" ]; then
        read -r _pid <"$_v/reader/station" || :
    fi
    _keep=
    case "$_pid" in
        "" | *[!0-9]*) ;;
        *)
            if rd_is_station "$_pid"; then
                say "a station (pid $_pid) already runs on the virtual devices of $_v"
                return 1
            fi
            if kill -0 "$_pid" 2>/dev/null; then
                _keep=1
            fi
            ;;
    esac
    if [ -n "$_keep" ]; then
        rm -rf -- "$_v/scanner"
    else
        rm -rf -- "$_v/reader" "$_v/scanner"
    fi
}
