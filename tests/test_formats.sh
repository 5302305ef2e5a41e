#!/usr/bin/env bash
# Runs every recipe of docs/RECIPES.md and the README's command blocks as
# they stand there (each block follows a "<!-- recipe: NAME -->" line), on
# inputs that would show their faults: mono files, full-scale and
# out-of-range samples, several SigMF sample types, long pipes. Also checks
# the README's claims about the numbers: 65536 for a unit complex tone, no
# window (a tone between bins leaks), 0.8 s analysed and the rest ignored.
#
# Expected frequencies are k * 124.99999237060547 Hz (the single-precision
# bin step) for k a multiple of 8, where the product is exact: bin 8 is
# 999.999939, bin 16 1999.999878, bin 32 3999.999756; negative frequencies
# are bins 256 - k. Expected powers are 65536 * A^2 for a complex tone of
# amplitude A on a bin, a quarter of that for each half of a real tone.
# Usage: test_formats.sh BUILDDIR SOURCEDIR
set -euo pipefail
for t in sox soxi gnuplot jq; do
    command -v "$t" >/dev/null || { echo "$t is not installed"; exit 77; }
done
/usr/bin/python3 -c "import numpy" 2>/dev/null || { echo "python3-numpy is not installed"; exit 77; }
build=$1
src=$2
# The system's python3 (with python3-numpy) comes before any other one.
export PATH=$build/quenlor:$build/demo:$build/tolvar:$build/dumps:$src/plot:$src/batch:/usr/bin:$PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }

# recipe DOC NAME: the command block after "<!-- recipe: NAME -->" in DOC.
recipe() {
    awk -v name="$2" '$0 == "<!-- recipe: " name " -->" { want = 1; next }
        want && /^```(sh|python)$/ { inside = 1; next }
        inside && /^```$/ { exit }
        inside { print }' "$1"
}
# run_recipe DOC NAME [bash options]: runs it in the current directory with
# its standard output and error in NAME.out and NAME.err; returns its status.
run_recipe() {
    local doc=$1 name=$2; shift 2
    recipe "$doc" "$name" > "$name.sh"
    [ -s "$name.sh" ] || fail "no recipe $name in $doc"
    bash "$@" "$name.sh" > "$name.out" 2> "$name.err"
}
recipes=$src/docs/RECIPES.md
readme=$src/README.md
noclip() { ! grep -i clip "$1.err" || fail "$1: sox clipped"; }
# peaks_are FILE FREQ: every one of the 100 peak-file lines has FREQ.
peaks_are() {
    [ "$(wc -l < "$1")" -eq 100 ] || fail "$1 has $(wc -l < "$1") lines"
    [ "$(awk '{ print $2 }' "$1" | sort -u)" = "$2" ] || fail "$1: peaks $(awk '{ print $2 }' "$1" | sort -u | tr '\n' ' '), not $2"
}
# power LISTING FREQ: block 1's power at the bin labelled FREQ (to 0.01 Hz)
# in a saved listing.
power() {
    awk -v f="$2" '/^i is 1$/ { on = 1 } on && $1 !~ /^#/ && $1 > f - 0.01 && $1 < f + 0.01 { print $2; exit }' "$1"
}
# near VALUE WANT REL: |VALUE - WANT| <= REL * WANT.
near() {
    awk -v v="$1" -v w="$2" -v r="$3" 'BEGIN { d = v - w; if (d < 0) d = -d; exit !(d <= r * w) }' ||
        fail "$1 is not within $3 of $2${4:+ ($4)}"
}
full_minus_1db=$(awk 'BEGIN { print 65536 * 10^(-0.1) }')

# Fixtures: I = cos, Q = sin of 1000 Hz at full scale (shows at -1000 Hz);
# a mono 1000 Hz sine at full scale; both 48 kHz, 16 bits, 1 s.
sox -D -r 48000 -c 2 -n -b 16 capture.wav synth 1 sine 1000 0 25 sine 1000
sox -D -r 48000 -c 1 -n -b 16 voice.wav synth 1 sine 1000

# Stereo WAV: -1000 Hz at -1 dBFS, no clipping.
run_recipe "$recipes" stereo
noclip stereo
[ "$(stat -c %s capture.r1)" -eq 256000 ] || fail "capture.r1 has $(stat -c %s capture.r1) bytes"
quenlor -f capture.r1 > capture.txt
peaks_are t.r1 -999.999939
near "$(power capture.txt -999.999939)" "$full_minus_1db" 0.01 "stereo tone power"
# gain -1 after rate is too late: the same full-scale file clips.
sed 's/gain -1 rate 32000/rate 32000 gain -1/' stereo.sh > late.sh
bash late.sh 2> late.err
grep -q "rate clipped" late.err || fail "gain after rate did not clip: $(cat late.err)"
# sox -G instead of gain -1 keeps it from clipping as well.
sed 's/sox capture.wav/sox -G capture.wav/; s/gain -1 rate 32000/rate 32000/' stereo.sh > guard.sh
grep -q 'sox -G capture.wav .* rate 32000$' guard.sh || fail "no sox -G variant of the stereo recipe"
bash guard.sh 2> guard.err
noclip guard
# A mono file is refused by the stereo recipe ...
mkdir mono && cp voice.wav mono/capture.wav
(cd mono && run_recipe "$recipes" stereo) || fail "stereo recipe on mono input failed"
[ ! -e mono/capture.r1 ] || fail "stereo recipe converted a mono file"
grep -q "capture.wav has 1 channel(s)" mono/stereo.err || fail "mono input not reported: $(cat mono/stereo.err)"
# ... because without the check its 1000 Hz tone would show at 2000 Hz.
(cd mono && grep '^ *sox ' stereo.sh | bash && quenlor -f capture.r1 > /dev/null 2>&1 &&
    [ "$(awk '{ sub(/^-/, "", $2); print $2 }' t.r1 | sort -u)" = 1999.999878 ]) ||
    fail "mono file read as I/Q pairs: not at 2000 Hz"

# Mono, I = audio, Q = 0: +f and -f with equal power, a quarter of a complex
# tone's; the peak track takes the lower bin, +1000 Hz.
run_recipe "$recipes" mono-real
noclip mono-real
quenlor -f voice.r1 > voice.txt
peaks_are t.r1 999.999939
[ "$(power voice.txt 999.999939)" = "$(power voice.txt -999.999939)" ] || fail "mono: +f and -f differ"
near "$(power voice.txt 999.999939)" "$(awk -v p="$full_minus_1db" 'BEGIN { print p / 4 }')" 0.01 "mono half power"

# Mono, analytic signal: one tone at -1000 Hz with a complex tone's power,
# the mirror image at +1000 Hz a million times weaker.
run_recipe "$recipes" mono-analytic
noclip mono-analytic
quenlor -f voice-analytic.r2 > analytic.txt
peaks_are t.r2 -999.999939
p=$(power analytic.txt -999.999939)
near "$p" "$full_minus_1db" 0.01 "analytic power"
awk -v m="$(power analytic.txt 999.999939)" -v p="$p" 'BEGIN { exit !(m < p * 1e-6) }' || fail "analytic: mirror image too strong"
# remix 2 1 at the end moves it to +1000 Hz.
sed 's/rate 32000$/rate 32000 remix 2 1/; s/voice-analytic.r2/voice-plus.r3/' mono-analytic.sh > plus.sh
bash plus.sh 2> plus.err
noclip plus
quenlor -f voice-plus.r3 > /dev/null
peaks_are t.r3 999.999939

# The complex test tone, exactly on bin 248, and swapped onto bin 8.
run_recipe "$recipes" tone
quenlor -f tone.r1 > tone.txt
peaks_are t.r1 -999.999939
[ "$(power tone.txt -999.999939)" = 65536.000000 ] || fail "unit tone power $(power tone.txt -999.999939), not 65536"
[ "$(pairdump tone.r1 | head -1)" = "$(printf '1.000000\t0.000000')" ] || fail "tone does not start at I = 1, Q = 0"
quenlor -f swapped.r2 > swapped.txt
peaks_are t.r2 999.999939
[ "$(power swapped.txt 999.999939)" = 65536.000000 ] || fail "swapped tone power"

# Other rates and types: +2000 Hz from an 8-bit capture at 256 kHz (I = sin,
# Q = cos), -1000 Hz from cf32 at 48 kHz.
sox -D -r 256000 -c 2 -n -t raw -e unsigned-integer -b 8 capture.cu8 synth 1 sine 2000 sine 2000 0 25
sox capture.wav -t raw -e floating-point -b 32 -L other.cf32
run_recipe "$recipes" rates
noclip rates
quenlor -f capture-rtl.r3 > /dev/null
peaks_are t.r3 1999.999878
quenlor -f other.r4 > other.txt
peaks_are t.r4 -999.999939
near "$(power other.txt -999.999939)" "$full_minus_1db" 0.01 "48 kHz cf32 power"

# GNU Radio file with amplitude 4 (values up to 4): the numpy recipe keeps
# 16 * 65536; the plain sox recipe clips it on reading.
/usr/bin/python3 -c "
import numpy as np
n = np.arange(48000)
(4 * np.exp(2j * np.pi * 1000 * n / 48000)).astype('<c8').tofile('gr.cf32')"
run_recipe "$recipes" gnuradio
quenlor -f gr.r5 > gr.txt
peaks_are t.r5 -999.999939
near "$(power gr.txt -999.999939)" 1048576 0.01 "GNU Radio power"
mkdir clipped && cp gr.cf32 clipped/other.cf32
(cd clipped && run_recipe "$recipes" rates; quenlor -f other.r4 > other.txt 2>/dev/null
    awk -v p="$(power other.txt -999.999939)" 'BEGIN { exit !(p < 300000) }') ||
    fail "sox did not clip float values beyond 1 as it read them"

# SigMF: cf32_le at 32 kHz (-1000 Hz), ci16_le at 48 kHz (+2000 Hz), cu8 at
# 256 kHz (-4000 Hz), and a type the recipe does not convert.
mkdir sigmf && cd sigmf
meta() { printf '{"global": {"core:datatype": "%s", "core:sample_rate": %s, "core:version": "1.0.0"}, "captures": [], "annotations": []}\n' "$2" "$3" > "$1.sigmf-meta"; }
sox -D -r 32000 -c 2 -n -t raw -e floating-point -b 32 -L a.sigmf-data synth 1 sine 1000 0 25 sine 1000 gain -6
meta a cf32_le 32000
sox -D -r 48000 -c 2 -n -t raw -e signed-integer -b 16 -L b.sigmf-data synth 1 sine 2000 sine 2000 0 25 gain -3
meta b ci16_le 48000
sox -D -r 256000 -c 2 -n -t raw -e unsigned-integer -b 8 c.sigmf-data synth 1 sine 4000 0 25 sine 4000 gain -3
meta c cu8 256000
cp b.sigmf-data d.sigmf-data
meta d ci16_be 48000
run_recipe "$recipes" sigmf
noclip sigmf
peaks_are a.peaks -999.999939
peaks_are b.peaks 1999.999878
peaks_are c.peaks -3999.999756
near "$(power a.listing -999.999939)" "$(awk 'BEGIN { print 65536 * 10^(-0.7) }')" 0.01 "SigMF cf32 power"
[ ! -e t.cf32 ] && [ ! -e d.cf32 ] || fail "SigMF: stray files"
grep -q "^d: sample type ci16_be is not converted here$" sigmf.err || fail "SigMF: d not reported: $(cat sigmf.err)"
cd ..

# Pipes: t.stdin, the status of a plain pipe, SIGPIPE (141) under pipefail
# with a long writer, and the trimmed pipe under pipefail.
mkdir pipe && cd pipe
sox -D -r 48000 -c 2 -n -b 16 capture.wav synth 3 sine 1000 0 25 sine 1000
run_recipe "$recipes" pipe || fail "pipe recipe failed"
peaks_are t.stdin -999.999939
grep -q "^i is 1$" listing.txt || fail "pipe: no listing"
rm t.stdin
if run_recipe "$recipes" pipe -o pipefail; then fail "pipe under pipefail: no SIGPIPE"; else status=$?; fi
[ "$status" -eq 141 ] || fail "pipe under pipefail: status $status, not 141"
[ ! -s pipe.err ] || fail "pipe under pipefail: messages $(cat pipe.err)"
peaks_are t.stdin -999.999939
rm t.stdin
run_recipe "$recipes" pipe-pipefail || fail "trimmed pipe under pipefail failed: $(cat pipe-pipefail.err)"
peaks_are t.stdin -999.999939
cd ..

# The raw plot draws both lines (gnuplot's first two line colours, thin and
# antialiased, hence the tolerance).
run_recipe "$recipes" raw-plot
read -r i_px _ _ < <(/usr/bin/python3 "$src/testsupport/pngstat.py" raw.png 148 0 211 40)
read -r q_px _ _ < <(/usr/bin/python3 "$src/testsupport/pngstat.py" raw.png 0 158 115 40)
[ "$i_px" -gt 1000 ] && [ "$q_px" -gt 1000 ] || fail "raw.png: I drawn with $i_px pixels, Q with $q_px"

# README: the usage block, from a directory with two recordings.
mkdir use && cd use
mkrec a.r1 && mkrec b.r2 7
run_recipe "$readme" usage
[ "$(sed -n 1p usage.out)" = "$(tolvar t.r1 t.r2)" ] || fail "usage: tolvar line"
[ "$(wc -l < usage.out)" -eq $((1 + 128 + 256)) ] || fail "usage: $(wc -l < usage.out) lines"
cd ..

# README: the plots recipe from a project root holding build/demo and demo/.
mkdir -p root/build/demo root/demo
ln -s "$build/quenlor" root/build/demo/quenlor
ln -s "$src/plot" root/plot
(cd root/demo && mkrec demo.r1)
(cd root && run_recipe "$readme" plots) || fail "plots recipe: $(cat root/plots.err)"
for png in root/demo/demo-spectrum.png root/demo/demo-peaks.png; do
    read -r px _ _ < <(/usr/bin/python3 "$src/testsupport/pngstat.py" "$png" 148 0 211)
    [ "$px" -gt 300 ] || fail "$png draws nothing"
done

# README: the Python recipe (when the module is built), from a folder holding
# the demo recording and archive/seed2.r1 as demo.sh makes them: the
# spectrogram's shape, a picture where matplotlib is there, and r as tolvar
# prints it for the two peak files.
if [ -d "$build/python/quenlor" ]; then
    mkdir py && cd py
    mkdir archive && mkrec demo.r1 && mkrec archive/seed2.r1 2
    recipe "$readme" python > python.py
    [ -s python.py ] || fail "no recipe python in README"
    PYTHONPATH=$build/python /usr/bin/python3 python.py > python.out 2> python.err ||
        fail "python recipe: $(cat python.err)"
    quenlor -f demo.r1 > /dev/null && mv t.r1 demo.peaks && quenlor -f archive/seed2.r1 > /dev/null
    [ "$(sed -n 1p python.out)" = "(100, 256)" ] || fail "python recipe: $(cat python.out)"
    [ "$(tail -n 1 python.out)" = "$(tolvar demo.peaks t.r1)" ] || fail "python recipe: r $(tail -n 1 python.out)"
    if /usr/bin/python3 -c "import matplotlib" 2>/dev/null; then
        [ -s demo-specgram-python.png ] || fail "python recipe: no picture"
    fi
    cd ..
else
    echo "the Python module is not built: the README's python recipe is not run"
fi

# The numbers: a tone between bins (bin 8.5) leaks into every bin; with no
# window the two nearest get 65536 / (256 sin(pi/512))^2 each and the
# farthest 1 / sin(pi 127.5/256)^2, just over 1; bin 0 (DC) is removed.
sox -r 32000 -c 2 -n -t raw -e floating-point -b 32 -L half.r6 synth 1 sine 1062.5 0 25 sine 1062.5
quenlor -f half.r6 > half.txt
want=$(awk 'BEGIN { pi = atan2(0, -1); s = 256 * sin(pi / 512); print 65536 / (s * s) }')
near "$(power half.txt -999.999939)" "$want" 0.001 "half-bin leak, bin 248"
near "$(power half.txt -1125)" "$want" 0.001 "half-bin leak, bin 247"
[ "$(awk '/^i is 1$/ { getline; on = 1; next } on && /^# Power Spectrum/ { exit } on && $2 > 0.5 { n++ } END { print n + 0 }' half.txt)" -eq 255 ] ||
    fail "half-bin tone does not leak into every bin"
# 0.8 s is analysed: a recording with other samples after byte 204,800
# gives the same listing and peak track.
head -c 204800 tone.r1 > first.r7
cat first.r7 half.r6 > longer.r8
quenlor -f first.r7 | tail -n +8 > first.txt
quenlor -f longer.r8 | tail -n +8 > longer.txt
cmp -s first.txt longer.txt && cmp -s t.r7 t.r8 || fail "samples after 0.8 s changed the results"
# Two inputs with the same extension write the same peak file: the second run
# replaces the first one's track.
cp swapped.r2 again.r1
quenlor -f tone.r1 > /dev/null && quenlor -f again.r1 > /dev/null
peaks_are t.r1 999.999939
echo "every recipe works as written"
