#!/usr/bin/env bash
# Builds the tools and runs quenlor on the bundled demonstration recording:
# the spectrum listing goes to the terminal, the peak track to demo/t.r1,
# and with gnuplot installed the two plots to demo/demo-*.png.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
need_packages g++ cmake make
cmake -S . -B build/demo -DQUENLOR_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/demo -j"$(nproc)" >/dev/null
mkdir -p demo
cd demo
../build/demo/quenlor/mkrec demo.r1
../build/demo/quenlor/quenlor -f demo.r1
echo
echo "== peak track written to demo/t.r1 (block start in s, peak frequency in Hz) =="
cat t.r1
if command -v gnuplot >/dev/null; then
    ../build/demo/quenlor/quenlor -f demo.r1 > listing.txt
    ../scripts/quenlor-plot listing.txt t.r1 demo
    PATH="$PWD/../build/demo/quenlor:$PATH" ../scripts/quenlor-plot --specgram demo.r1 demo
fi
