#!/usr/bin/env bash
# Runs the plot script on a run over the demo recording and checks that both
# pictures are PNG images.
# Usage: test_plot.sh BUILDDIR SOURCEDIR
set -eu
command -v gnuplot >/dev/null || { echo "gnuplot is not installed"; exit 77; }
build=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/quenlor/mkrec" demo.r1
"$build/quenlor/quenlor" -f demo.r1 > listing.txt
"$src/scripts/quenlor-plot" listing.txt t.r1 run
for png in run-spectrum.png run-peaks.png; do
    [ -s "$png" ] || { echo "$png not written"; exit 1; }
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || { echo "$png is no PNG"; exit 1; }
done
# A run without block 1 (a recording of one block) has no listing to draw.
head -c 2048 demo.r1 > one.r2
"$build/quenlor/quenlor" -f one.r2 > one.txt 2>/dev/null
if "$src/scripts/quenlor-plot" one.txt t.r2 one 2>err.txt; then
    echo "plotted a run without a listing"; exit 1
fi
grep -q "holds no spectrum listing" err.txt || { cat err.txt; exit 1; }
echo "both plots written"
