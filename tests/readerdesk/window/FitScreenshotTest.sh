#!/usr/bin/env bash
# The window fits the screen it opens on: on each screen of the table under Xvfb, through
# scripts/screenshot --card, the window's client area (as the program and as the X server
# see it) stands within 2 pixels of where the geometry rule puts it at the desktop's scale,
# no label clips its text, and the window scaled down to fit 1024 x 768 (0.742) looks like
# the window at 100 %: its picture, scaled to 720 x 900, within 0.15 normalised RMSE of the
# 1920 x 1080 one (a window whose captions are not drawn differs by 0.30).
#   FitScreenshotTest.sh <source dir> <build dir> [<folder for the pictures>]
# Exits 77 (skipped) when there is no Xvfb.
set -euo pipefail

source_dir=$1
build_dir=$2
for tool in Xvfb xprop import convert compare; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIPPED: $tool is missing (scripts/setup installs Xvfb, x11-utils, imagemagick)"
        exit 77
    fi
done
keep=${3:-}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR \
    QT_ENABLE_HIGHDPI_SCALING QT_SCALE_FACTOR_ROUNDING_POLICY QT_FONT_DPI

# Screen, desktop scale in per cent, and the client area expected: x y width height.
rows=(
    "1024x768 100 245 40 534 668"
    "1366x768 100 416 40 534 668"
    "1920x1080 150 588 60 744 930"
    "1920x1080 100 600 90 720 900"
    "3840x2160 200 1200 180 1440 1800"
)
bad=0
for row in "${rows[@]}"; do
    read -r screen scale x y w h <<<"$row"
    name="${screen}-${scale}"
    "$source_dir/scripts/screenshot" --card --screen "$screen" --scale "$scale" \
        --layout "$out/$name.txt" "$out/$name.png" "$build_dir" >/dev/null
    [ -n "$keep" ] && cp "$out/$name.png" "$out/$name.txt" "$keep/"
    for kind in window x11window; do
        got=$(grep "^$kind " "$out/$name.txt" || true)
        if ! awk -v want="$x $y $w $h" -v got="$got" 'BEGIN {
                n = split(want, a, " "); split(got, b, " ")
                for (i = 1; i <= n; ++i) { d = b[i + 1] - a[i]; if (d > 2 || d < -2) exit 1 }
            }'; then
            echo "$screen at $scale %: $kind expected $x $y $w $h, got \"$got\""
            bad=1
        fi
    done
    if grep -q '^clipped' "$out/$name.txt"; then
        echo "$screen at $scale %: $(grep '^clipped' "$out/$name.txt" | tr '\n' ' ')"
        bad=1
    fi
done
[ $bad -eq 0 ] || exit 1

# The client areas, cut out of the screens; the fitted one brought to 720 x 900.
convert "$out/1920x1080-100.png" -crop 720x900+600+90 +repage "$out/at100.png"
crop=$(awk '/^window / {print $4 "x" $5 "+" $2 "+" $3}' "$out/1024x768-100.txt")
convert "$out/1024x768-100.png" -crop "$crop" +repage -resize '720x900!' "$out/fitted.png"
# compare prints "<absolute> (<normalised>)" and exits 1 when the pictures differ at all.
rmse=$(compare -metric RMSE "$out/at100.png" "$out/fitted.png" null: 2>&1 || true)
normalised=$(sed -n 's/.*(\([0-9.e+-]*\)).*/\1/p' <<<"$rmse")
if [ -z "$normalised" ] || ! awk -v v="$normalised" 'BEGIN { exit !(v <= 0.15) }'; then
    echo "the window fitted to 1024 x 768 differs from the window at 100 % by \"$rmse\" (at most 0.15)"
    exit 1
fi
echo "every screen's window where the rule puts it; fitted to 1024 x 768 it differs from 100 % by $normalised"
