#!/usr/bin/env bash
# Benchmarks: Google Benchmark micro-benchmarks of the transform and the
# block path, then whole-process timings with hyperfine, each tool beside
# its floor (floor.c) and quenlor beside a numpy script and an FFTW program.
# Usage: bench/run.sh [--smoke]   (--smoke: each command once, no timing claims)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/deps.sh
need_packages g++ cmake make libbenchmark-dev hyperfine python3-numpy libfftw3-dev
smoke=0
[ "${1:-}" = "--smoke" ] && smoke=1

build=$root/build/bench
work=$build/work
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_BENCH=ON -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
rm -rf "$work"
mkdir -p "$work"
cd "$work"
bin=$build
"$bin/quenlor/mkrec" rec.r1 1
"$bin/quenlor/mkrec" other.r2 7

# The outputs the floor writes are the tools' own.
"$bin/quenlor/quenlor" -f other.r2 > /dev/null
"$bin/quenlor/quenlor" -f rec.r1 > quenlor.out
cp t.r1 quenlor.peak
"$bin/tolvar/tolvar" t.r1 t.r2 > tolvar.out
"$bin/dumps/pairdump" rec.r1 > pairdump.out
"$bin/dumps/realdump" rec.r1 > realdump.out
cmake -DOUT=floor_text.h -DNAMES="quenlor_out;quenlor_peak;tolvar_out;pairdump_out;realdump_out" \
    -DFILES="quenlor.out;quenlor.peak;tolvar.out;pairdump.out;realdump.out" -P "$root/bench/embed.cmake"
cc -O2 -I. -o floor "$root/bench/floor.c"
cc -O2 -o quenlor_fftw "$root/bench/quenlor_fftw.c" -lfftw3f -lm
cmp -s quenlor.out <(./floor quenlor rec.r1) || { echo "floor output differs" >&2; exit 1; }
cp quenlor.peak t.r1

echo "== micro-benchmarks"
if [ $smoke = 1 ]; then
    "$bin/bench/bench_micro" --benchmark_min_time=0.001
else
    "$bin/bench/bench_micro" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
fi

echo "== whole processes"
if [ $smoke = 1 ]; then runs=2; warmup=0; else runs=1000; warmup=50; fi
# hf NAME RUNS COMMAND...: one hyperfine group, its results in NAME.json.
hf() {
    local name=$1 n=$2
    shift 2
    hyperfine -N --runs "$n" --warmup "$warmup" --style basic --export-json "$name.json" "$@" >/dev/null 2>&1 ||
        hyperfine -N --runs "$n" --warmup "$warmup" --style basic --export-json "$name.json" "$@"
}
hf quenlor $runs -n floor "./floor quenlor rec.r1" -n quenlor "$bin/quenlor/quenlor -f rec.r1" \
    -n "FFTW program" "./quenlor_fftw -f rec.r1"
# Python's start-up alone takes tens of milliseconds: fewer runs do.
hf quenlor-numpy $(( runs < 40 ? runs : 40 )) -n floor "./floor quenlor rec.r1" \
    -n "numpy script" "/usr/bin/python3 $root/bench/quenlor_numpy.py -f rec.r1"
hf tolvar $runs -n floor "./floor tolvar t.r1 t.r2" -n tolvar "$bin/tolvar/tolvar t.r1 t.r2"
hf pairdump $runs -n floor "./floor pairdump rec.r1" -n pairdump "$bin/dumps/pairdump rec.r1"
hf realdump $runs -n floor "./floor realdump rec.r1" -n realdump "$bin/dumps/realdump rec.r1"

# One table: median of each command and its ratio to the floor of its group.
/usr/bin/python3 - quenlor.json quenlor-numpy.json tolvar.json pairdump.json realdump.json <<'PY'
import json, sys
print("| group | command | median (ms) | ratio to floor |")
print("|---|---|---|---|")
for path in sys.argv[1:]:
    res = json.load(open(path))["results"]
    floor = res[0]["median"]
    for r in res:
        print(f"| {path[:-5]} | {r['command']} | {r['median'] * 1e3:.3f} | {r['median'] / floor:.2f} |")
PY
[ $smoke = 1 ] && echo "(smoke run: each command ran twice; the figures mean nothing)"
exit 0
