#!/usr/bin/env bash
# Runs a launcher on a stand-in program that writes down the world it was started in
# (umask, working directory, library path, the files it finds), and checks what the
# launcher accepts, refuses, removes and keeps.
#   launcher_test.sh installed <generated launcher> <fixture dir>
#   launcher_test.sh run <scripts/run> <fixture dir, used as the build tree>
# Needs root: the installed launcher trusts only root's directories, and the cases of
# another user's files are made with chown to nobody. Exits 77 (skipped) otherwise, and
# when the directories above the fixture are not root's alone (decided here by a plain
# look at each, not by the launcher's own functions under test).
set -euo pipefail
umask 022

mode=$1
launcher=$(realpath "$2")
fixture=$3

if [ "$(id -u)" -ne 0 ]; then
    echo "launcher test: needs root (root-owned device directories, files chowned to nobody); skipped"
    exit 77
fi
if ! id nobody >/dev/null 2>&1; then
    echo "launcher test: no user nobody; skipped"
    exit 77
fi

failures=0
fail() {
    echo "FAIL [$case_name]: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$fixture"
mkdir -p "$fixture"
fixture=$(cd -P "$fixture" && pwd -P)
tmp=$(mktemp -d)
chmod 0755 "$tmp"
tmp=$(cd -P "$tmp" && pwd -P)
other=""
trap '[ -z "$other" ] || kill "$other" 2>/dev/null; rm -rf "$tmp"' EXIT

if [ "$mode" = installed ]; then
    program_dir=$fixture/libexec
    kit=$fixture/kit
    # The built-in device directories: the driver's, then the maker's.
    builtin=$fixture/moduledriver:$fixture/vendor
    mkdir -p "$fixture/moduledriver" "$fixture/vendor"
    defaults=$fixture/default-readerdesk
    # Every directory above the fixture must be root's alone for the launcher to take it.
    d=$fixture
    while :; do
        if [ "$(stat -c %u "$d")" != 0 ] || [ -n "$(find "$d" -maxdepth 0 -perm /022 ! -perm -1000)" ]; then
            echo "launcher test: $d is not root's alone (another user's, or others may write" \
                 "it), so the installed launcher refuses the fixture below it; skipped"
            exit 77
        fi
        [ "$d" != / ] || break
        d=$(dirname "$d")
    done
else
    program_dir=$fixture/bin
    kit=$fixture/devices/lib
    builtin=$kit
    mkdir -p "$fixture/fonts"
fi
mkdir -p "$program_dir" "$kit"
cat >"$program_dir/ReaderDesk" <<'EOF'
#!/bin/sh
{
    echo "umask $(umask)"
    echo "cwd $(pwd -P)"
    echo "path ${LD_LIBRARY_PATH-unset}"
    echo "records ${READERDESK_RECORDS-unset} ${READERDESK_RECORDS_DAYS-unset}"
    for f in zp.bmp fp.dat; do
        if [ -L "$f" ]; then echo "$f link"; elif [ -e "$f" ]; then echo "$f present"; fi
    done
} >"$RD_TEST_REPORT"
EOF
chmod 0755 "$program_dir/ReaderDesk"

# One run of the launcher for a user whose home is $home; sets $status, $out (stderr and
# stdout) and $report (what the stand-in wrote, empty when it was not started).
home=""
launch() {
    rm -f "$tmp/report"
    set +e
    out=$(cd / && env -i PATH=/usr/bin:/bin HOME="$home" RD_TEST_REPORT="$tmp/report" \
        READERDESK_VDEV_DIR= "$@" "${runner[@]}" 2>&1)
    status=$?
    set -e
    report=$(cat "$tmp/report" 2>/dev/null || true)
}
if [ "$mode" = installed ]; then
    runner=(/bin/sh "$launcher")
else
    runner=(bash "$launcher" --build "$fixture")
fi
new_home() {
    home=$(mktemp -d "$tmp/home.XXXXXX")
    chmod 0755 "$home"
    workdir=$home/.local/state/readerdesk
}
expect_started() {
    [ "$status" -eq 0 ] && [ -n "$report" ] || fail "not started (exit $status): $out"
}
expect_refused() { # [text the message must hold]
    [ "$status" -ne 0 ] || fail "started, expected a refusal"
    [ -z "$report" ] || fail "the program ran: $report"
    if [ $# -gt 0 ]; then
        grep -qF -- "$1" <<<"$out" || fail "the message does not say '$1': $out"
    fi
}
report_line() {
    sed -n "s/^$1 //p" <<<"$report"
}
write_defaults() {
    printf '%s\n' "$@" >"$defaults"
    chmod 0644 "$defaults"
}

# --- the world of a plain start -----------------------------------------------------------
case_name="plain start"
new_home
launch
expect_started
[ "$(report_line umask)" = 0077 ] || fail "umask $(report_line umask)"
[ "$(report_line cwd)" = "$workdir" ] || fail "working directory $(report_line cwd)"
[ "$(stat -c %a "$workdir")" = 700 ] || fail "working directory mode $(stat -c %a "$workdir")"
[ "$(report_line path)" = "$builtin" ] || fail "library path $(report_line path)"
# XDG_STATE_HOME names the state directory; a relative one is ignored.
case_name="XDG_STATE_HOME"
new_home
launch XDG_STATE_HOME="$home/state"
[ "$(report_line cwd)" = "$home/state/readerdesk" ] || fail "working directory $(report_line cwd)"
launch XDG_STATE_HOME=relative/state
[ "$(report_line cwd)" = "$workdir" ] || fail "working directory $(report_line cwd)"

# --- working directories refused --------------------------------------------------------
# name | how the directory is made before the start | text of the refusal
while IFS='|' read -r case_name prepare text; do
    new_home
    mkdir -p "$home/.local/state"
    eval "$prepare"
    launch
    expect_refused "$text"
done <<'EOF'
another user's|mkdir -m 0700 "$workdir"; chown nobody "$workdir"|belongs to another user
others may write|mkdir -m 0777 "$workdir"|others may write
group may write|mkdir -m 0770 "$workdir"|others may write
a link|mkdir -m 0700 "$home/elsewhere"; ln -s "$home/elsewhere" "$workdir"|is not a directory
a file|touch "$workdir"|is not a directory
others may write above it|chmod 0777 "$home/.local"|above the working directory
above it another user's|chown nobody "$home/.local"|/.local belongs to another user
EOF
case_name="readable by others, tightened"
new_home
mkdir -p "$home/.local/state"
mkdir -m 0755 "$workdir"
launch
expect_started
[ "$(stat -c %a "$workdir")" = 700 ] || fail "mode $(stat -c %a "$workdir")"

# --- a second station in the same working directory ---------------------------------------
case_name="station already running"
new_home
launch
cp "$(command -v sleep)" "$tmp/ReaderDesk"
(cd "$workdir" && exec "$tmp/ReaderDesk" 60) >/dev/null 2>&1 &
other=$!
for _ in $(seq 50); do
    [ "$(readlink "/proc/$other/cwd" 2>/dev/null)" = "$workdir" ] && break
    sleep 0.1
done
touch "$workdir/zp.bmp"
launch
expect_refused "already runs in $workdir"
[ -e "$workdir/zp.bmp" ] || fail "the running station's zp.bmp was removed"
kill "$other"
wait "$other" 2>/dev/null || true
other=""

# --- the virtual kit's state directory: only a station blocks a start -----------------
# The simulated module marks the reader folder as the station does; it runs beside
# stations that come and go.
touch "$kit/vdev"
chmod 0755 "$kit/vdev"
[ "$mode" != installed ] || write_defaults "READERDESK_DEVICE_DIR=$kit"
cp "$(command -v sleep)" "$tmp/vmodule"
# process that has the reader folder | started or refused
while IFS='|' read -r case_name program expected; do
    new_home
    mkdir -p -m 0700 "$tmp/vdevstate/reader"
    "$program" 60 &
    other=$!
    echo "$other" >"$tmp/vdevstate/reader/station"
    launch READERDESK_VDEV_DIR="$tmp/vdevstate"
    if [ "$expected" = started ]; then
        expect_started
        [ -f "$tmp/vdevstate/reader/station" ] || fail "the simulated module's folder was emptied"
    else
        expect_refused "a station (pid $other) already runs on the virtual devices"
    fi
    kill "$other"
    wait "$other" 2>/dev/null || true
    other=""
    rm -rf "$tmp/vdevstate"
done <<EOF
the simulated module|$tmp/vmodule|started
a station|$tmp/ReaderDesk|refused
EOF
rm -f "$kit/vdev"
[ "$mode" != installed ] || rm -f "$defaults"

# --- files a killed station left ----------------------------------------------------------
# kind | how zp.bmp and fp.dat are made | what the program must find (empty: neither)
outside=$tmp/outside
while IFS='|' read -r case_name prepare expected; do
    new_home
    launch
    echo keep >"$outside"
    eval "$prepare"
    launch
    expect_started
    found=$(grep -E '^(zp.bmp|fp.dat) ' <<<"$report" | tr '\n' ';' || true)
    [ "$found" = "$expected" ] || fail "the program found '$found', expected '$expected'"
    [ "$(cat "$outside")" = keep ] || fail "the file behind a link was changed"
done <<'EOF'
regular files|echo a >"$workdir/zp.bmp"; echo b >"$workdir/fp.dat"|
links to a file|ln -s "$outside" "$workdir/zp.bmp"; ln -s "$outside" "$workdir/fp.dat"|
dangling links|ln -s "$tmp/none" "$workdir/zp.bmp"; ln -s "$tmp/none" "$workdir/fp.dat"|
fifo and directory kept|mkfifo "$workdir/zp.bmp"; mkdir "$workdir/fp.dat"|zp.bmp present;fp.dat present;
EOF
case_name="links to a file"
[ -e "$outside" ] || fail "the file behind a link was removed"

# --- daily logs -----------------------------------------------------------------------
day() { date -d "$1 days ago" +%F; }
make_logs() {
    mkdir -p "$workdir/Log/sub" "$tmp/outlogs"
    for n in 0 89 90 91 400; do echo x >"$workdir/Log/log_$(day "$n").log"; done
    echo x >"$tmp/outlogs/log_$(day 300).log"
    ln -sf "$tmp/outlogs/log_$(day 300).log" "$workdir/Log/log_$(day 200).log"
    echo x >"$workdir/Log/log_$(day 500)-copy.log"
    echo x >"$workdir/Log/notes-$(day 500).txt"
    echo x >"$workdir/Log/sub/log_$(day 500).log"
}
logs_left() {
    (cd "$workdir/Log" && find . | sort | tr '\n' ' ')
}
all_logs() {
    echo ". ./log_$(day 0).log ./log_$(day 200).log ./log_$(day 400).log" \
         "./log_$(day 500)-copy.log ./log_$(day 89).log ./log_$(day 90).log" \
         "./log_$(day 91).log ./notes-$(day 500).txt ./sub ./sub/log_$(day 500).log" |
        tr ' ' '\n' | sort | tr '\n' ' '
}
# days setting | logs that must be gone
while IFS='|' read -r case_name setting gone; do
    new_home
    launch
    make_logs
    if [ "$mode" = installed ]; then
        if [ -n "$setting" ]; then write_defaults "READERDESK_LOG_DAYS=$setting"; else rm -f "$defaults"; fi
        launch
    elif [ -n "$setting" ]; then
        launch READERDESK_LOG_DAYS="$setting"
    else
        launch
    fi
    expect_started
    expected=$(all_logs)
    for n in $gone; do expected=${expected/.\/log_$(day "$n").log /}; done
    [ "$(logs_left)" = "$expected" ] || fail "left: $(logs_left); expected: $expected"
    [ -f "$tmp/outlogs/log_$(day 300).log" ] || fail "a linked log's target was removed"
done <<'EOF'
default 90 days||91 400
30 days|30|89 90 91 400
0 keeps all|0|
not a number keeps all|ninety|
EOF
[ "$mode" != installed ] || rm -f "$defaults"
# The records of reads: off unless set; the installed launcher takes them from root's file
# alone, scripts/run from its environment.
case_name="records settings"
new_home
launch READERDESK_RECORDS=full READERDESK_RECORDS_DAYS=5
if [ "$mode" = installed ]; then
    [ "$(report_line records)" = "off 30" ] || fail "records from the environment: $(report_line records)"
    write_defaults "READERDESK_RECORDS=results" "READERDESK_RECORDS_DAYS=7"
    launch READERDESK_RECORDS=full
    [ "$(report_line records)" = "results 7" ] || fail "records from the file: $(report_line records)"
    rm -f "$defaults"
else
    [ "$(report_line records)" = "full 5" ] || fail "records: $(report_line records)"
    launch
    [ "$(report_line records)" = "off 30" ] || fail "records by default: $(report_line records)"
fi
# Pruning runs once a day, and removes the old logs with one process, not one per file.
case_name="pruned once a day, by one rm"
new_home
launch
make_logs
mkdir -p "$tmp/stubs"
printf '#!/bin/sh\necho "$*" >>"%s"\nexec /bin/rm "$@"\n' "$tmp/rm-calls" >"$tmp/stubs/rm"
chmod 0755 "$tmp/stubs/rm"
rm -f "$tmp/rm-calls"
launch PATH="$tmp/stubs:/usr/bin:/bin"
expect_started
[ "$(wc -l <"$tmp/rm-calls")" -eq 1 ] || fail "rm ran $(wc -l <"$tmp/rm-calls") times: $(cat "$tmp/rm-calls")"
echo x >"$workdir/Log/log_$(day 400).log"
launch
[ -f "$workdir/Log/log_$(day 400).log" ] || fail "pruned twice on one day"
case_name="Log as a link"
new_home
launch
mkdir -p "$tmp/otherlogs"
echo x >"$tmp/otherlogs/log_$(day 400).log"
ln -s "$tmp/otherlogs" "$workdir/Log"
launch
expect_started
[ -f "$tmp/otherlogs/log_$(day 400).log" ] || fail "a log behind the Log link was removed"

# --- device directories -------------------------------------------------------------------
good=$tmp/devices-a
good2=$tmp/devices-b
mkdir -p "$good" "$good2" "$tmp/group" "$tmp/others" "$tmp/nobodys" "$tmp/nobodyparent/sub" \
    "$tmp/sticky" "$tmp/a:b"
chmod 1777 "$tmp/sticky"
ln -sfn "$tmp/a:b" "$tmp/colonlink"
chmod 0775 "$tmp/group"
chmod 0757 "$tmp/others"
chown nobody "$tmp/nobodys" "$tmp/nobodyparent"
ln -sfn "$good" "$tmp/link"
if [ "$mode" = installed ]; then
    # setting of READERDESK_DEVICE_DIR | library path expected, or "refused: <text>"
    while IFS='|' read -r case_name setting expected; do
        new_home
        write_defaults "READERDESK_DEVICE_DIR=$setting"
        launch
        case "$expected" in
            refused:*) expect_refused "${expected#refused: }" ;;
            *)
                expect_started
                [ "$(report_line path)" = "$expected" ] || fail "library path $(report_line path)"
                ;;
        esac
    done <<EOF
two in order|$good:$good2|$good:$good2
a link to a good one|$tmp/link|$good
a missing one (a typo)|$good:$tmp/missing|refused: $tmp/missing does not exist
a ':' in the resolved path|$tmp/colonlink|refused: which holds ':'
sticky and world-writable|$tmp/sticky|refused: $tmp/sticky may be written by users other than root
/tmp itself|/tmp|refused: /tmp may be written by users other than root
relative|devices|refused: not an absolute path
empty|""|refused: empty device directory entry
empty entry between|$good::$good2|refused: empty device directory entry
trailing colon|$good:|refused: empty device directory entry
group may write|$good:$tmp/group|refused: may be written by users other than root
others may write|$tmp/others|refused: may be written by users other than root
not root's|$tmp/nobodys|refused: is not owned by root
above it not root's|$tmp/nobodyparent/sub|refused: $tmp/nobodyparent is not owned by root
EOF
    # The settings file is read only when root owns it and nobody else may write it.
    while IFS='|' read -r case_name prepare; do
        new_home
        write_defaults "READERDESK_DEVICE_DIR=$good2"
        eval "$prepare"
        launch
        expect_started
        [ "$(report_line path)" = "$builtin" ] || fail "library path $(report_line path)"
        grep -qF "$defaults is not read" <<<"$out" || fail "no message: $out"
    done <<'EOF'
settings file not root's|chown nobody "$defaults"
settings file others may write|chmod 0646 "$defaults"
settings file sticky and writable by all|chmod 1666 "$defaults"
behind a link, in another user's directory|mkdir -p "$tmp/nobodys-etc"; mv "$defaults" "$tmp/nobodys-etc/"; chown nobody "$tmp/nobodys-etc"; ln -s "$tmp/nobodys-etc/default-readerdesk" "$defaults"
EOF
    rm -f "$defaults"
    case_name="inherited library path kept behind"
    new_home
    launch LD_LIBRARY_PATH=/opt/mine
    [ "$(report_line path)" = "$builtin:/opt/mine" ] || fail "library path $(report_line path)"

    # A refusal reaches a desktop user: the journal and a notification, with the fix.
    case_name="refusal shown on the desktop"
    for tool in logger notify-send; do
        printf '#!/bin/sh\necho "%s $*" | tr "\\n" " " >>"%s"; echo >>"%s"\n' "$tool" \
            "$tmp/desktop" "$tmp/desktop" >"$tmp/stubs/$tool"
        chmod 0755 "$tmp/stubs/$tool"
    done
    rm -f "$tmp/desktop"
    new_home
    write_defaults "READERDESK_DEVICE_DIR=$good:$tmp/moduledrivr"
    launch PATH="$tmp/stubs:/usr/bin:/bin" DISPLAY=:9
    expect_refused "$tmp/moduledrivr does not exist"
    grep -q "^logger .*$tmp/moduledrivr does not exist" "$tmp/desktop" || fail "not in the journal: $(cat "$tmp/desktop")"
    grep -q "^notify-send .*ReaderDesk did not start.*set READERDESK_DEVICE_DIR" "$tmp/desktop" ||
        fail "no notification with the fix: $(cat "$tmp/desktop")"
    rm -f "$defaults"
else
    # scripts/run takes the developer's own directories, but never an empty entry.
    while IFS='|' read -r case_name setting expected; do
        new_home
        launch READERDESK_DEVICE_DIR="$setting"
        case "$expected" in
            refused:*) expect_refused "${expected#refused: }" ;;
            *)
                expect_started
                [ "$(report_line path)" = "$expected" ] || fail "library path $(report_line path)"
                ;;
        esac
    done <<EOF
two in order|$good:$tmp/nobodys|$good:$tmp/nobodys
relative made absolute|${good#/}|$good
empty entry between|$good::$good2|refused: empty device directory entry
EOF
    case_name="READERDESK_WORK_DIR refused when others may write"
    new_home
    mkdir -m 0777 "$home/work"
    launch READERDESK_WORK_DIR="$home/work"
    expect_refused "others may write"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "launcher test ($mode): all cases passed"
