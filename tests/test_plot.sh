#!/usr/bin/env bash
# The plot script: the demo run, a clean tone (whose 255 empty bins have no
# logarithm) and an all-zero recording must draw; the peak-track axis fits
# the track unless --full-span; a name with quotes is only a name; runs with
# nothing to draw and bad arguments fail with a message and leave no picture.
# Pictures are checked by counting the pixels of gnuplot's first line colour
# (148,0,211) with tests/pngstat.py.
# Usage: test_plot.sh BUILDDIR SOURCEDIR
set -euo pipefail
command -v gnuplot >/dev/null || { echo "gnuplot is not installed"; exit 77; }
[ -x /usr/bin/python3 ] || { echo "python3 is not installed"; exit 77; }
build=$1
src=$2
plot=$src/scripts/quenlor-plot
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
quenlor=$build/quenlor/quenlor
stat() { /usr/bin/python3 "$src/tests/pngstat.py" "$1" 148 0 211; }
fail() { echo "$*"; exit 1; }

# A picture that draws: at least MIN pixels of the line colour.
drawn() {
    local png=$1 min=$2 count
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$png is no PNG"
    read -r count _ _ < <(stat "$png")
    [ "$count" -ge "$min" ] || fail "$png draws $count line pixels, fewer than $min"
}

"$build/quenlor/mkrec" demo.r1
"$quenlor" -f demo.r1 > listing.txt
"$plot" listing.txt t.r1 run > out.txt
[ "$(cat out.txt)" = "wrote run-spectrum.png and run-peaks.png" ] || fail "unexpected output: $(cat out.txt)"
drawn run-spectrum.png 1000
drawn run-peaks.png 300

# A clean complex tone exp(-2 pi i 16 m/256) in bin 16 (+2000 Hz): power
# 65536 there (0 dBFS) and 0 in the 255 other bins, which go to the floor.
awk 'BEGIN { pi = atan2(0, -1); for (m = 0; m < 25600; m++) printf "%.9f %.9f\n", cos(2*pi*16*m/256), -sin(2*pi*16*m/256) }' |
    perl -ne 'print pack("f<f<", split)' > tone.r2
"$quenlor" -f tone.r2 > tone.txt
[ "$(grep -c '^[-0-9.]* 0.000000$' tone.txt)" -eq 255 ] || fail "the tone's listing has not 255 empty bins"
"$plot" tone.txt t.r2 tone > /dev/null
drawn tone-spectrum.png 800
# The floor line (-120 dBFS) lies at the bottom of the picture: the mean row
# of the line's pixels is in the lower quarter of the 500 rows.
read -r _ row _ < <(stat tone-spectrum.png)
awk -v r="$row" 'BEGIN { exit !(r > 375) }' || fail "tone spectrum: line pixels centred on row $row, not on the floor"

# The peak track at a constant 2000 Hz: with the fitted axis (1750 .. 2250 Hz)
# it runs through the middle of the picture; over the full span it lies
# 14000/32000 of the plot area's height below its top, well above the middle.
read -r _ fitrow _ < <(stat tone-peaks.png)
awk -v r="$fitrow" 'BEGIN { exit !(r > 240 && r < 260) }' || fail "fitted peak track at row $fitrow, not in the middle"
"$plot" --full-span tone.txt t.r2 full > /dev/null
read -r _ fullrow _ < <(stat full-peaks.png)
awk -v r="$fullrow" 'BEGIN { exit !(r > 200 && r < 235) }' || fail "full-span peak track at row $fullrow"

# An all-zero recording: every power 0, every bin at the floor; every peak 0 Hz.
head -c 204800 /dev/zero > zero.r3
"$quenlor" -f zero.r3 > zero.txt
"$plot" --floor -90 zero.txt t.r3 zero > /dev/null
drawn zero-spectrum.png 500
drawn zero-peaks.png 500

# Quotes and gnuplot commands in the recording's name end up in the title only.
name="x'\"; system(\"touch PWNED\"); print \"it's \\.r4"
cp tone.r2 "$name"
"$quenlor" -f "$name" > quoted.txt
"$plot" quoted.txt t.r4 quoted > /dev/null
drawn quoted-spectrum.png 800
[ ! -e PWNED ] || fail "the recording's name ran a gnuplot command"

# The titles name the recording: a longer name, more dark title pixels.
# Inputs may be pipes (process substitution here).
cp tone.r2 a-much-longer-name-for-the-same-tone.r2
"$quenlor" -f a-much-longer-name-for-the-same-tone.r2 > long.txt
"$plot" <(cat long.txt) <(cat t.r2) long > /dev/null
for p in spectrum peaks; do
    read -r short _ _ < <(/usr/bin/python3 "$src/tests/pngstat.py" "tone-$p.png" 0 0 0 60)
    read -r long _ _ < <(/usr/bin/python3 "$src/tests/pngstat.py" "long-$p.png" 0 0 0 60)
    [ "$long" -gt $((short + 200)) ] || fail "$p title: $long dark pixels with the long name, $short with the short"
done

# Nothing to draw, or bad arguments: status 1, the message, no picture.
head -c 2048 demo.r1 > one.r5
"$quenlor" -f one.r5 > one.txt 2>/dev/null
sed 's/^\(-\{0,1\}[0-9.]*\) .*/\1 -nan/' listing.txt > nan.txt
: > empty.peaks
cases=(
    "one.txt t.r5 one|holds no spectrum listing of block 1"
    "nan.txt t.r1 nan|holds no spectrum listing of block 1"
    "listing.txt empty.peaks e|empty.peaks holds no peak-track line"
    "missing.txt t.r1 m|cannot read missing.txt"
    "--floor x listing.txt t.r1 f|--floor needs a number of dB"
    "--bogus listing.txt t.r1 b|usage: quenlor-plot"
    "listing.txt|usage: quenlor-plot"
    "a b c d|usage: quenlor-plot"
)
for c in "${cases[@]}"; do
    read -r -a args <<<"${c%%|*}"
    want=${c#*|}
    if "$plot" "${args[@]}" > /dev/null 2> err.txt; then
        fail "quenlor-plot ${args[*]} succeeded"
    fi
    grep -q -F -- "$want" err.txt || fail "quenlor-plot ${args[*]}: expected '$want', got: $(cat err.txt)"
done
for p in one nan e m f b; do
    [ ! -e "$p-spectrum.png" ] && [ ! -e "$p-peaks.png" ] || fail "a failed run left $p-*.png"
done
echo "every plot drawn, every failure reported"
