#!/usr/bin/env bash
# The README's recipes: sox conversions to the raw format (a stereo WAV at
# 48 kHz, an 8-bit unsigned I/Q capture at 256 kHz), plotting a raw file
# with gnuplot's binary format, and a parallel batch, one directory per
# recording.
# Usage: test_formats.sh BUILDDIR
set -eu
command -v sox >/dev/null || { echo "sox is not installed"; exit 77; }
command -v gnuplot >/dev/null || { echo "gnuplot is not installed"; exit 77; }
build=$1
PATH=$build/quenlor:$build/tolvar:$build/dumps:$PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# I = cos, Q = sin of 1000 Hz: exp(+2 pi i 1000 t), which quenlor shows at
# -1000 Hz, bin 248: -8 * 124.99999237060547 = -999.999939.
sox -n -r 48000 -c 2 -b 16 capture.wav synth 1 sine 1000 0 25 sine 1000 0 0 gain -1
sox capture.wav -t raw -e floating-point -b 32 -L capture.r1 rate 32000
[ "$(stat -c %s capture.r1)" -eq 256000 ] || { echo "capture.r1 has $(stat -c %s capture.r1) bytes"; exit 1; }
quenlor -f capture.r1 > /dev/null
[ "$(grep -c ' -999.999939$' t.r1)" -eq 100 ] || { echo "WAV tone not at -1000 Hz:"; head -3 t.r1; exit 1; }

# The same tone as raw cf32_le at 48 kHz, resampled.
sox capture.wav -t raw -e floating-point -b 32 -L other.cf32
sox -t raw -e floating-point -b 32 -L -c 2 -r 48000 other.cf32 \
    -t raw -e floating-point -b 32 -L other.r3 rate 32000
quenlor -f other.r3 > /dev/null
[ "$(grep -c ' -999.999939$' t.r3)" -eq 100 ] || { echo "48 kHz cf32 tone not at -1000 Hz:"; head -3 t.r3; exit 1; }

# I = sin, Q = cos of 2000 Hz: i exp(-2 pi i 2000 t), at +2000 Hz (bin 16).
sox -n -r 256000 -c 2 -t raw -e unsigned-integer -b 8 capture.cu8 synth 1 sine 2000 0 0 sine 2000 0 25 gain -1
sox -t raw -e unsigned-integer -b 8 -c 2 -r 256000 capture.cu8 -t raw -e floating-point -b 32 -L rtl.r2 rate 32000
quenlor -f rtl.r2 > /dev/null
[ "$(grep -c ' 1999.999878$' t.r2)" -eq 100 ] || { echo "cu8 tone not at +2000 Hz:"; head -3 t.r2; exit 1; }

gnuplot -e "set terminal pngcairo; set output 'raw.png'; plot 'capture.r1' binary format='%float32%float32' endian=little every ::0::255 using 0:1 with lines title 'I', '' binary format='%float32%float32' endian=little every ::0::255 using 0:2 with lines title 'Q'"
[ "$(head -c 4 raw.png | od -An -tx1 | tr -d ' \n')" = "89504e47" ] || { echo "raw.png is no PNG"; exit 1; }

mkdir recordings
cp capture.r1 recordings/a.r1
cp rtl.r2 recordings/b.r1
cp capture.r1 "recordings/with space.r1"
mkdir -p runs
for f in recordings/*.r1; do
    name=$(basename "$f" .r1)
    mkdir -p "runs/$name"
    ( cd "runs/$name" && quenlor -f "../../$f" > listing.txt 2> messages.txt ) &
done
wait
for name in a b "with space"; do
    [ "$(wc -l < "runs/$name/t.r1")" -eq 100 ] || { echo "runs/$name/t.r1 incomplete"; exit 1; }
done
cmp -s runs/a/t.r1 "runs/with space/t.r1" || { echo "same recording, different tracks"; exit 1; }
echo "conversions, raw plot and batch all work"
