#!/usr/bin/env bash
# The plot script: the demo run, a clean tone (whose 255 empty bins have no
# logarithm), an all-zero recording and a one-line peak file must draw; the
# peak-track axis fits the track unless --full-span; names, titles, prefixes
# and TMPDIR holding characters that a shell or gnuplot gives a meaning to are
# only data (no command runs, the titles show them as written); --help and --
# behave as usual; runs with nothing to draw and bad arguments fail with a
# message and leave no picture.
# Pictures are checked by counting the pixels of gnuplot's first line colour
# (148,0,211) with testsupport/pngstat.py, titles by reading the text of --svg
# pictures with testsupport/svgtext.py.
# Usage: test_plot.sh BUILDDIR SOURCEDIR
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=plot_fixture.sh
. "$(dirname "$0")/plot_fixture.sh" "$@"
quenlor=$build/quenlor/quenlor
stat() { /usr/bin/python3 "$src/testsupport/pngstat.py" "$1" 148 0 211; }
fail() { echo "$*"; exit 1; }

# A picture that draws: at least MIN pixels of the line colour, whose mean
# row is left in $row.
drawn() {
    local png=$1 min=$2 count
    [ "$(head -c 8 -- "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$png is no PNG"
    read -r count row _ < <(stat "$png")
    [ "$count" -ge "$min" ] || fail "$png draws $count line pixels, fewer than $min"
}

# png900 PNG: PNG is a PNG picture of 900 x 500 pixels.
png900() {
    [ "$(head -c 24 -- "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a0000000d4948445200000384000001f4" ] ||
        fail "$1 is no 900 x 500 PNG picture"
}

# markers SVG: the number of data points drawn in SVG (gnuplot's point 7).
markers() { grep -o "href='#gpPt6'" -- "$1" | wc -l; }

# titles SVGPREFIX NAME: both --svg pictures name NAME in their titles and
# draw the tone's 256 bins and 100 peaks.
titles() {
    [ "$(markers "$1-spectrum.svg")" -eq 256 ] || fail "$1-spectrum.svg does not draw 256 bins"
    [ "$(markers "$1-peaks.svg")" -eq 100 ] || fail "$1-peaks.svg does not draw 100 peaks"
    if ! /usr/bin/python3 "$src/testsupport/svgtext.py" "$1-spectrum.svg" "Power spectrum of $2, block 1 (0.008 s to 0.016 s)" ||
        ! /usr/bin/python3 "$src/testsupport/svgtext.py" "$1-peaks.svg" "Peak frequency of $2, one point per 8 ms block"; then
        fail "the titles do not name $2"
    fi
}

"$build/demo/mkrec" demo.r1
"$quenlor" -f demo.r1 > listing.txt
"$plot" listing.txt t.r1 run > out.txt </dev/null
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
# The floor line (-120 dBFS) lies at the bottom of the picture: the mean row
# of the line's pixels is in the lower quarter of the 500 rows.
drawn tone-spectrum.png 800
awk -v r="$row" 'BEGIN { exit !(r > 375) }' || fail "tone spectrum: line pixels centred on row $row, not on the floor"

# The peak track at a constant 2000 Hz: with the fitted axis (1750 .. 2250 Hz)
# it runs through the middle of the picture; over the full span it lies
# 14000/32000 of the plot area's height below its top, well above the middle.
read -r _ fitrow _ < <(stat tone-peaks.png)
awk -v r="$fitrow" 'BEGIN { exit !(r > 240 && r < 260) }' || fail "fitted peak track at row $fitrow, not in the middle"
"$plot" --full-span tone.txt t.r2 full > /dev/null
read -r _ fullrow _ < <(stat full-peaks.png)
awk -v r="$fullrow" 'BEGIN { exit !(r > 200 && r < 235) }' || fail "full-span peak track at row $fullrow"

# A peak file of one line draws its one point, in the middle of the fitted
# axis, as a marker large enough to see (tens of pixels).
head -n 1 t.r2 > one.peaks
"$plot" tone.txt one.peaks oneline > /dev/null 2> err.txt || fail "a one-line peak file: $(cat err.txt)"
drawn oneline-peaks.png 40
awk -v r="$row" 'BEGIN { exit !(r > 240 && r < 260) }' || fail "the one peak at row $row, not in the middle"

# An all-zero recording: every power 0, every bin at the floor; every peak 0 Hz.
head -c 204800 /dev/zero > zero.r3
"$quenlor" -f zero.r3 > zero.txt
"$plot" --floor -90 zero.txt t.r3 zero > /dev/null
drawn zero-spectrum.png 500
drawn zero-peaks.png 500

# The titles name the recording: a longer name, more dark title pixels.
# Inputs may be pipes (process substitution here).
cp tone.r2 a-much-longer-name-for-the-same-tone.r2
"$quenlor" -f a-much-longer-name-for-the-same-tone.r2 > long.txt
"$plot" <(cat long.txt) <(cat t.r2) long > /dev/null
read -r short _ _ < <(/usr/bin/python3 "$src/testsupport/pngstat.py" tone-peaks.png 0 0 0 60)
read -r long _ _ < <(/usr/bin/python3 "$src/testsupport/pngstat.py" long-peaks.png 0 0 0 60)
[ "$long" -gt $((short + 200)) ] || fail "peaks title: $long dark pixels with the long name, $short with the short"

# Names that a shell or gnuplot would act on. Each one is, in turn, the
# recording's name (the listing's first line), the listing's own file name
# (a listing without its first line), the peak file's name, the output prefix
# and the temporary directory; no command runs, both pictures draw (PNG
# pictures are written; SVG ones show every point), TMPDIR is left empty, and
# the titles show the name, newlines as \n.
# shellcheck disable=SC2016 # the names hold commands that must not run
names=(
    'x`touch PWNED`.r1'
    'y$(touch PWNED);`touch PWNED`.r1'
    '|touch PWNED'
    '<touch PWNED'
    "q'\"; system(\"touch PWNED\"); print \"it's.r1"
    'b\s\\n\"@ARG1 @name %s%d%%\.r1'
    $'nl\nline `touch PWNED`.r1'
    '{^_x}&amp;<b>&.r1'
)
for i in "${!names[@]}"; do
    n=${names[$i]}
    shown=${n//\\/\\\\}
    shown=${shown//$'\n'/\\n}
    mkdir "r$i" "p$i" "s$i" "L$i" "tmp$i" "tmp$i/$n"
    cp tone.r2 "r$i/$n"
    (cd "r$i" && "$quenlor" -f "$n" > "../l$i.txt")
    cp t.r2 "p$i/$n"
    # PNG pictures named after the peak file, in a hostile TMPDIR.
    TMPDIR=$work/tmp$i/$n "$plot" "l$i.txt" "p$i/$n" > /dev/null 2> err.txt </dev/null ||
        fail "quenlor-plot on the name $shown failed: $(cat err.txt)"
    [ ! -s err.txt ] || fail "quenlor-plot on the name $shown said: $(cat err.txt)"
    png900 "p$i/$n-spectrum.png"
    png900 "p$i/$n-peaks.png"
    [ -z "$(ls -A "tmp$i/$n")" ] || fail "quenlor-plot left files in TMPDIR $shown"
    # SVG pictures, whose titles can be read; the same through the listing's name.
    "$plot" --svg "l$i.txt" "p$i/$n" "s$i/$n" > /dev/null </dev/null
    titles "s$i/$n" "$shown"
    sed 1d "l$i.txt" > "L$i/$n"
    "$plot" --svg -- "L$i/$n" t.r2 "L$i/out" > /dev/null </dev/null
    titles "L$i/out" "$shown"
done
# Output prefixes that gnuplot would take for a pipe, in the current directory.
for prefix in '|touch PWNED' '<touch PWNED' '-y'; do
    "$plot" tone.txt t.r2 "$prefix" > /dev/null </dev/null || fail "the prefix $prefix failed"
    png900 "$prefix-spectrum.png"
    png900 "$prefix-peaks.png"
done
[ -z "$(find . -name PWNED)" ] || fail "a name ran a command"

# --help: the usage, every form, on standard output, status 0. -- ends the
# options: a listing whose name begins with -.
"$plot" --help > help.txt 2> err.txt || fail "quenlor-plot --help failed"
[ ! -s err.txt ] || fail "quenlor-plot --help wrote to standard error: $(cat err.txt)"
for form in "quenlor-plot [--full-span] [--floor DB] [--svg] [--] LISTING PEAKFILE [PREFIX]" \
    "quenlor-plot --specgram [--floor DB] [--svg] [--] RECORDING [PREFIX]" "quenlor-plot --help"; do
    grep -q -F -- "$form" help.txt || fail "--help does not name the form $form: $(cat help.txt)"
done
cp listing.txt ./-l.txt
"$plot" -- -l.txt t.r1 dash > /dev/null
png900 dash-spectrum.png

# Nothing to draw, or bad arguments: status 1, the message, no picture.
head -c 2048 demo.r1 > one.r5
"$quenlor" -f one.r5 > one.txt 2>/dev/null
sed 's/^\(-\{0,1\}[0-9.]*\) .*/\1 -nan/' listing.txt > nan.txt
: > empty.peaks
mkdir adir
cases=(
    "one.txt t.r5 one|holds no spectrum listing of block 1"
    "nan.txt t.r1 nan|holds no spectrum listing of block 1"
    "listing.txt empty.peaks e|empty.peaks holds no peak-track line"
    "missing.txt t.r1 m|cannot read missing.txt"
    "adir t.r1 d|cannot read adir"
    "--floor x listing.txt t.r1 f|--floor needs a number of dB"
    "--floor|--floor needs a number of dB"
    "--bogus listing.txt t.r1 b|quenlor-plot: unknown option --bogus"
    "-y listing.txt t.r1 y|quenlor-plot: unknown option -y"
    "--full-span --specgram demo.r1 s|quenlor-plot: --full-span has no meaning with --specgram"
    "listing.txt|usage: quenlor-plot"
    "a b c d|usage: quenlor-plot"
)
for c in "${cases[@]}"; do
    read -r -a args <<<"${c%%|*}"
    want=${c#*|}
    if "$plot" "${args[@]}" > /dev/null 2> err.txt </dev/null; then
        fail "quenlor-plot ${args[*]} succeeded"
    fi
    grep -q -F -- "$want" err.txt || fail "quenlor-plot ${args[*]}: expected '$want', got: $(cat err.txt)"
done
for p in one nan e m d f b y s; do
    for pic in spectrum peaks specgram; do
        [ ! -e "$p-$pic.png" ] || fail "a failed run left $p-$pic.png"
    done
done
# A temporary directory that cannot be made.
if TMPDIR=$work/no-such-dir "$plot" listing.txt t.r1 tm > /dev/null 2> err.txt </dev/null; then fail "plotted without a temporary directory"; fi
grep -q -F "quenlor-plot: cannot make a temporary directory in $work/no-such-dir" err.txt || fail "unexpected: $(cat err.txt)"
# A picture never replaces an input: the listing named as the picture stays.
cp listing.txt keep-spectrum.png
if "$plot" keep-spectrum.png t.r1 keep > /dev/null 2> err.txt </dev/null; then fail "a picture replaced its listing"; fi
grep -q -F "quenlor-plot: keep-spectrum.png is an input; not overwriting it" err.txt || fail "unexpected: $(cat err.txt)"
cmp -s listing.txt keep-spectrum.png || fail "the listing was overwritten"
echo "every plot drawn, every failure reported"
