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
# The same tools linked fully statically, to show what dynamic loading costs.
cmake -S . -B "$build-static" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_FULLY_STATIC=ON -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build-static" -j"$(nproc)" >/dev/null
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
cc -O2 -I. -static -o floor-static "$root/bench/floor.c"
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
# The machine's speed drifts over seconds, and hyperfine runs one command's
# runs back to back; so each group runs in several short rounds, and the
# ratio to the floor is taken within each round.
if [ $smoke = 1 ]; then runs=2; warmup=0; rounds=1; else runs=200; warmup=20; rounds=7; fi
# hf NAME RUNS COMMAND...: one hyperfine group, its rounds in NAME.N.json.
hf() {
    local name=$1 n=$2 r
    shift 2
    for r in $(seq "$rounds"); do
        hyperfine -N --runs "$n" --warmup "$warmup" --style none --export-json "$name.$r.json" "$@" >/dev/null
    done
}
hf quenlor $runs -n floor "./floor quenlor rec.r1" -n quenlor "$bin/quenlor/quenlor -f rec.r1" \
    -n "FFTW program" "./quenlor_fftw -f rec.r1" -n "floor, static" "./floor-static quenlor rec.r1" \
    -n "quenlor, static" "$build-static/quenlor/quenlor -f rec.r1"
# Python's start-up alone takes tens of milliseconds: fewer runs do.
hf quenlor-numpy $(( runs < 20 ? runs : 20 )) -n floor "./floor quenlor rec.r1" \
    -n "numpy script" "/usr/bin/python3 $root/bench/quenlor_numpy.py -f rec.r1"
hf tolvar $runs -n floor "./floor tolvar t.r1 t.r2" -n tolvar "$bin/tolvar/tolvar t.r1 t.r2"
hf pairdump $runs -n floor "./floor pairdump rec.r1" -n pairdump "$bin/dumps/pairdump rec.r1"
hf realdump $runs -n floor "./floor realdump rec.r1" -n realdump "$bin/dumps/realdump rec.r1"

# One table: for each command the median over rounds of its median time, and
# the median over rounds of its ratio to the floor of its group.
/usr/bin/python3 - "$rounds" quenlor quenlor-numpy tolvar pairdump realdump <<'PY'
import json, statistics, sys
rounds = int(sys.argv[1])
print("| group | command | median (ms) | ratio to floor | ratio range over rounds |")
print("|---|---|---|---|---|")
for group in sys.argv[2:]:
    runs = [json.load(open(f"{group}.{r}.json"))["results"] for r in range(1, rounds + 1)]
    for i, first in enumerate(runs[0]):
        times = [rr[i]["median"] for rr in runs]
        ratios = [rr[i]["median"] / rr[0]["median"] for rr in runs]
        print(f"| {group} | {first['command']} | {statistics.median(times) * 1e3:.3f} | "
              f"{statistics.median(ratios):.2f} | {min(ratios):.2f} to {max(ratios):.2f} |")
PY
if [ $smoke = 1 ]; then
    echo "(smoke run: each command ran twice; the figures mean nothing)"
    exit 0
fi

# Instructions per run, counted by callgrind: unlike time, the same on
# every run whatever else the machine is doing.
if command -v valgrind >/dev/null; then
    echo
    echo "| command | instructions per run |"
    echo "|---|---|"
    count() {
        valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" >/dev/null 2>&1
        printf '| %s | %s |\n' "$(basename "$1") ${*:2}" "$(callgrind_annotate cg.out 2>/dev/null | awk '/PROGRAM TOTALS/ {print $1}')"
    }
    count ./floor quenlor rec.r1
    count "$bin/quenlor/quenlor" -f rec.r1
    count ./floor tolvar t.r1 t.r2
    count "$bin/tolvar/tolvar" t.r1 t.r2
    count ./floor pairdump rec.r1
    count "$bin/dumps/pairdump" rec.r1
    count ./floor realdump rec.r1
    count "$bin/dumps/realdump" rec.r1
    cp quenlor.peak t.r1
fi
exit 0
