#!/usr/bin/env bash
# quenlor-plot --specgram on the demo recording and on a clean tone: both
# pictures are PNG images of the plot's size; NaN and infinite powers are
# drawn in colours of their own that the key names; names, prefixes and
# TMPDIR that a shell or gnuplot could take for commands stay names and the
# title shows them (read from --svg pictures); failures are reported.
# Usage: test_specgram_plot.sh BUILDDIR SOURCEDIR
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=plot_fixture.sh
. "$(dirname "$0")/plot_fixture.sh" "$@"
export PATH="$build/quenlor-specgram:$build/quenlor:$PATH"

# png FILE: fails unless FILE is a 900 x 700 PNG image.
png() {
    [ -s "$1" ] || { echo "$1 not written"; exit 1; }
    [ "$(head -c 24 -- "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a0000000d4948445200000384000002bc" ] ||
        { echo "$1 is not a 900 x 700 PNG image"; exit 1; }
}

"$build/demo/mkrec" demo.r1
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

# --floor sets the foot of the colour scale: the one-block tone's empty bins
# at -60 dB, the scale's ticks from -60 to 0 in steps of 10.
"$plot" --specgram --svg --floor -60 one.r1 f60 > /dev/null
/usr/bin/python3 "$src/testsupport/svgtext.py" f60-specgram.svg -60 -50 -10
! /usr/bin/python3 "$src/testsupport/svgtext.py" f60-specgram.svg -70 > /dev/null || { echo "a tick below the floor"; exit 1; }

# One scale for every spectrogram of the toolkit: by default -90 to +10 dBFS,
# named in the key, time upward, and the colour stops of the report's
# constants (report/qreport/consts.py), read from both programs.
"$plot" --specgram --svg one.r1 dflt > /dev/null
/usr/bin/python3 "$src/testsupport/svgtext.py" dflt-specgram.svg -90 -50 " 10" \
    "power (dBFS: a unit tone is 0), -90 to +10, time upward"
! /usr/bin/python3 "$src/testsupport/svgtext.py" dflt-specgram.svg -100 > /dev/null || { echo "a tick below -90"; exit 1; }
/usr/bin/python3 - "$src" <<'PY' || exit 1
import re, sys
sys.path.insert(0, sys.argv[1] + "/report")
from qreport.consts import HEAT
with open(sys.argv[1] + "/plot/quenlor-plot") as f:
    line = re.search(r"^set palette defined \((.*)\)$", f.read(), re.M).group(1)
stops = [(float(t), tuple(int(h[i:i + 2], 16) for i in (0, 2, 4))) for t, h in re.findall(r"([0-9.]+) '#([0-9a-f]{6})'", line)]
want = [(s[0], s[1:]) for s in HEAT]
if stops != want:
    sys.exit("quenlor-plot's palette %r is not the report's %r" % (stops, want))
PY

# The demo and the tone have no NaN or infinite power: no cell in their
# colours, (0,192,0) and (0,192,255), and no key.
count() { read -r n _ _ < <(/usr/bin/python3 "$src/testsupport/pngstat.py" "$1" "$2" "$3" "$4"); echo "$n"; }
for p in demo.r1-specgram.png "sub dir/tone-specgram.png"; do
    if [ "$(count "$p" 0 192 0)" -ne 0 ] || [ "$(count "$p" 0 192 255)" -ne 0 ]; then echo "$p has non-finite cells"; exit 1; fi
done
"$plot" --specgram --svg demo.r1 > /dev/null
! grep -q -E 'NaN power|infinite power' demo.r1-specgram.svg || { echo "a key for non-finite powers in the demo"; exit 1; }

# Three blocks: the tone; the tone with one NaN sample, whose 256 powers are
# NaN; the tone at amplitude 1e18, whose power 256^2 * 1e36 in its bin
# overflows to inf while the other bins stay finite.
/usr/bin/python3 -c '
import math, struct, sys
out = b""
for block in range(3):
    for m in range(256):
        re, im = math.cos(2 * math.pi * 16 * m / 256), math.sin(2 * math.pi * 16 * m / 256)
        if block == 1 and m == 5: re = float("nan")
        if block == 2: re, im = re * 1e18, im * 1e18
        out += struct.pack("<ff", re, im)
sys.stdout.buffer.write(out)' > bad.r1
[ "$(quenlor-specgram bad.r1 | awk '!/^#/ && n++ { for (i = 2; i <= NF; i++) if ($i ~ /nan/) a[n]++; else if ($i ~ /inf/) b[n]++ }
    END { print a[3] + 0, b[4] + 0, a[2] + b[2] + a[4] }')" = "256 1 0" ] || { echo "bad.r1: not 256 NaN cells in row 2, 1 inf in row 3"; exit 1; }
"$plot" --specgram bad.r1 > /dev/null 2> err.txt || { cat err.txt; exit 1; }
png bad.r1-specgram.png
# The NaN row is a third of the image (at least 500 x 400 pixels); the
# infinite cell 1/256 of a row's width, besides the key's sample.
nan=$(count bad.r1-specgram.png 0 192 0)
inf=$(count bad.r1-specgram.png 0 192 255)
[ "$nan" -gt 60000 ] || { echo "NaN cells: $nan pixels in their colour"; exit 1; }
[ "$inf" -gt 250 ] || { echo "the infinite cell: $inf pixels in its colour"; exit 1; }
"$plot" --specgram --svg bad.r1 > /dev/null 2> err.txt || { cat err.txt; exit 1; }
/usr/bin/python3 "$src/testsupport/svgtext.py" bad.r1-specgram.svg "NaN power" "infinite power" "Spectrogram of bad.r1"

# Names, prefixes and TMPDIR that a shell or gnuplot would act on: no
# command runs, the picture is drawn, TMPDIR is left empty and the title
# shows the name (newlines as \n). -- ends the options.
# shellcheck disable=SC2016 # the names hold commands that must not run
names=(
    'x`touch PWNED`.r1'
    '$(touch PWNED);`touch PWNED`'
    '|touch PWNED'
    '<touch PWNED'
    "q'\"; system(\"touch PWNED\"); print \"it's"
    'b\s\\n\"@ARG1 @name %s%d%%{^_x}&amp;<b>&'
    $'nl\nline `touch PWNED`'
    '-y'
)
for i in "${!names[@]}"; do
    n=${names[$i]}
    mkdir "n$i" "tmp$i" "tmp$i/$n"
    cp one.r1 "n$i/$n"
    (cd "n$i" && TMPDIR=$work/tmp$i/$n "$plot" --specgram -- "$n" > /dev/null 2> ../err.txt </dev/null) || { cat err.txt; exit 1; }
    [ ! -s err.txt ] || { cat err.txt; exit 1; }
    png "n$i/$n-specgram.png"
    [ -z "$(ls -A "tmp$i/$n")" ] || { echo "files left in TMPDIR"; exit 1; }
    (cd "n$i" && "$plot" --specgram --svg -- "$n" "$n" > /dev/null </dev/null)
    shown=${n//\\/\\\\}
    /usr/bin/python3 "$src/testsupport/svgtext.py" "n$i/$n-specgram.svg" "Spectrogram of ${shown//$'\n'/\\n}"
done
for prefix in '|touch PWNED' '<touch PWNED' '-y'; do
    "$plot" --specgram one.r1 "$prefix" > /dev/null </dev/null
    png "$prefix-specgram.png"
done
[ -z "$(find . -name PWNED)" ] || { echo "a name ran a command"; exit 1; }

# Failures: usage, a missing recording, no quenlor-specgram.
expect_fail() { # MESSAGE ARGS...: fails unless the plot fails with MESSAGE on stderr
    local want=$1
    shift
    if "$plot" "$@" > /dev/null 2> err.txt; then echo "plotted: $*"; exit 1; fi
    grep -qF -- "$want" err.txt || { echo "for $*:"; cat err.txt; exit 1; }
}
usage="usage: quenlor-plot [--full-span] [--floor DB] [--svg] [--] LISTING PEAKFILE [PREFIX]"
expect_fail "quenlor-plot: --specgram needs a recording" --specgram
expect_fail "$usage" --specgram
expect_fail "quenlor-plot: too many arguments" --specgram a b c
expect_fail "quenlor-plot: unknown option -x" --specgram -x.r1
expect_fail "cannot open file missing.r1" --specgram missing.r1
[ ! -e missing.r1-specgram.png ] || { echo "a picture of a missing recording"; exit 1; }
cp one.r1 keep-specgram.png
expect_fail "quenlor-plot: keep-specgram.png is an input; not overwriting it" --specgram keep-specgram.png keep
cmp -s one.r1 keep-specgram.png || { echo "the recording was overwritten"; exit 1; }
cp "$plot" ./plot-copy
if PATH=/usr/bin:/bin ./plot-copy --specgram one.r1 2> err.txt; then echo "plotted without quenlor-specgram"; exit 1; fi
grep -q "quenlor-specgram is not installed" err.txt || { cat err.txt; exit 1; }
echo "spectrograms drawn"
