#!/usr/bin/env bash
# quenlor-plot --specgram on the demo recording and on a clean tone: both
# pictures are PNG images of the plot's size; names that gnuplot could take
# for commands stay names; failures are reported.
# Usage: test_specgram_plot.sh BUILDDIR SOURCEDIR
set -euo pipefail
command -v gnuplot >/dev/null || { echo "gnuplot is not installed"; exit 77; }
build=$1
plot=$2/scripts/quenlor-plot
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export PATH="$build/quenlor:$PATH"

# png FILE: fails unless FILE is a 900 x 700 PNG image.
png() {
    [ -s "$1" ] || { echo "$1 not written"; exit 1; }
    [ "$(head -c 24 "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a0000000d4948445200000384000002bc" ] ||
        { echo "$1 is not a 900 x 700 PNG image"; exit 1; }
}

"$build/quenlor/mkrec" demo.r1
"$plot" --specgram demo.r1 > out.txt 2> err.txt
[ "$(cat out.txt)" = "wrote demo.r1-specgram.png" ] || { cat out.txt err.txt; exit 1; }
[ ! -s err.txt ] || { cat err.txt; exit 1; }
png demo.r1-specgram.png

# A clean unit tone exp(+2 pi i 16 m / 256) (-2000 Hz), 40 blocks, and one
# block of it, in a directory and a name with a space.
mkdir "sub dir"
awk 'BEGIN { pi = atan2(0, -1); for (m = 0; m < 10240; m++) printf "%.9f %.9f\n", cos(2*pi*16*m/256), sin(2*pi*16*m/256) }' |
    perl -ne 'print pack("f<f<", split)' > "sub dir/tone 1.r1"
"$plot" --specgram "sub dir/tone 1.r1" "sub dir/tone" 2> err.txt
[ ! -s err.txt ] || { cat err.txt; exit 1; }
png "sub dir/tone-specgram.png"
# The tone's column holds the power of a unit tone, 0 dB: 65536 up to rounding.
quenlor-specgram "sub dir/tone 1.r1" | awk '!/^#/ && n++ { if ($(2 + 112) < 65535.9 || $(2 + 112) > 65536.1) bad = 1; rows++ }
    END { exit bad || rows != 40 }' || { echo "the tone is not at -2000 Hz with 65536"; exit 1; }
head -c 2048 "sub dir/tone 1.r1" > one.r1
"$plot" --specgram one.r1 one 2> err.txt
[ ! -s err.txt ] || { cat err.txt; exit 1; }
png one-specgram.png

# An output prefix that gnuplot would run as a command is a file name.
"$plot" --specgram one.r1 "|touch pwned" > /dev/null
png "|touch pwned-specgram.png"
[ ! -e pwned ] && [ ! -e "pwned-specgram.png" ] || { echo "the prefix ran as a command"; exit 1; }

# Failures: usage, a missing recording, no quenlor-specgram.
expect_fail() { # MESSAGE ARGS...: fails unless the plot fails with MESSAGE on stderr
    local want=$1
    shift
    if "$plot" "$@" > /dev/null 2> err.txt; then echo "plotted: $*"; exit 1; fi
    grep -qF -- "$want" err.txt || { echo "for $*:"; cat err.txt; exit 1; }
}
expect_fail "usage: quenlor-plot --specgram recording [prefix]" --specgram
expect_fail "usage: quenlor-plot --specgram recording [prefix]" --specgram a b c
expect_fail "cannot open file missing.r1" --specgram missing.r1
[ ! -e missing.r1-specgram.png ] || { echo "a picture of a missing recording"; exit 1; }
cp "$plot" ./plot-copy
if PATH=/usr/bin:/bin ./plot-copy --specgram one.r1 2> err.txt; then echo "plotted without quenlor-specgram"; exit 1; fi
grep -q "quenlor-specgram is not installed" err.txt || { cat err.txt; exit 1; }
echo "spectrograms drawn"
