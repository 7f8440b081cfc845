#!/usr/bin/env bash
# A desktop that sets no scale gets 100 %, and the window at 200 % desktop scale is the
# window at 100 % scaled by two: screenshots of the window with a card read under Xvfb at
# 1920 x 1080 with no Xft.dpi (at Xvfb's own 100 dpi and at 96 dpi) and at 3840 x 2160
# (Xft.dpi 192), through scripts/screenshot. Without a scale set, the window stands at
# 720 x 900, left 600, top 90, whatever the server's dots per inch. Every visible widget's geometry in device
# pixels, the X11 window's place on the screen and the pictures' sizes must match twice
# the 100 % figures within a few pixels, and no label may clip its text at either scale.
#   ScaleScreenshotTest.sh <source dir> <build dir> [<folder for the pictures>]
# Exits 77 (skipped) when there is no Xvfb.
set -euo pipefail

source_dir=$1
build_dir=$2
if ! command -v Xvfb >/dev/null || ! command -v xprop >/dev/null || ! command -v import >/dev/null; then
    echo "SKIPPED: Xvfb, xprop or import is missing (scripts/setup installs them)"
    exit 77
fi
keep=${3:-}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR \
    QT_ENABLE_HIGHDPI_SCALING QT_SCALE_FACTOR_ROUNDING_POLICY QT_FONT_DPI

for scale in 100 200; do
    "$source_dir/scripts/screenshot" --card --scale "$scale" --layout "$out/$scale.txt" \
        "$out/$scale.png" "$build_dir" >/dev/null
    if [ -n "$keep" ]; then
        cp "$out/$scale.png" "$out/$scale.txt" "$keep/"
    fi
done
"$source_dir/scripts/screenshot" --card --scale 100 --server-dpi 96 --layout "$out/96dpi.txt" \
    "$out/96dpi.png" "$build_dir" >/dev/null
for layout in "$out/100.txt" "$out/96dpi.txt"; do
    for line in "window 600 90 720 900" "x11window 600 90 720 900"; do
        if ! grep -qx "$line" "$layout"; then
            echo "no scale set: \"$line\" expected, got: $(grep window "$layout" | tr '\n' ' ')"
            exit 1
        fi
    done
done

# Each line of the 200 % layout against its line at 100 %: numbers twice as large, within
# a tolerance for text measured at another resolution; clipped labels are faults at
# either scale.
awk -v tolerance=6 '
    function key(   k, i) { k = $1; if ($1 != "window" && $1 != "x11window") k = k " " $2; return k }
    function first(   i) { return ($1 == "window" || $1 == "x11window") ? 2 : 3 }
    $1 == "clipped" { print "clipped text at " (FILENAME ~ /200/ ? 200 : 100) " %: " $2; bad = 1; next }
    FNR == NR { k = key(); base[k] = $0; next }
    {
        k = key()
        if (!(k in base)) { print "only at 200 %: " $0; bad = 1; next }
        split(base[k], b, " ")
        for (i = first(); i <= NF; ++i) {
            d = $i - 2 * b[i]
            if (d > tolerance || d < -tolerance) {
                print "at 200 % " $0 " is not twice " base[k]; bad = 1; break
            }
        }
        seen[k] = 1; ++compared
    }
    END {
        for (k in base) if (!(k in seen)) { print "only at 100 %: " base[k]; bad = 1 }
        if (compared < 20 || !("window" in seen) || !("x11window" in seen) ||
            !("picture PIC_label" in seen) || !("picture PIC_label_2" in seen)) {
            print "too little to compare (" compared " lines)"; bad = 1
        }
        exit bad
    }' "$out/100.txt" "$out/200.txt"
echo "200 % layout is the 100 % layout scaled by two"
