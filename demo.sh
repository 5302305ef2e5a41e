#!/usr/bin/env bash
# Builds the tools and runs quenlor on the bundled demonstration recording:
# the spectrum listing goes to the terminal (and demo/listing.txt), the peak
# track to demo/t.r1, and the three plots to demo/demo-spectrum.png,
# demo/demo-peaks.png and demo/demo-specgram.png.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
need_packages g++ cmake make gnuplot-nox
cmake -S . -B build/demo -DQUENLOR_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/demo -j"$(nproc)" >/dev/null
mkdir -p demo
cd demo
../build/demo/quenlor/mkrec demo.r1
../build/demo/quenlor/quenlor -f demo.r1 | tee listing.txt
echo
echo "== peak track written to demo/t.r1 (block start in s, peak frequency in Hz) =="
cat t.r1
echo
echo "== plots (scripts/quenlor-plot) =="
../scripts/quenlor-plot listing.txt t.r1 demo
PATH="$PWD/../build/demo/quenlor:$PATH" ../scripts/quenlor-plot --specgram demo.r1 demo
