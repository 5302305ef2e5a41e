#!/usr/bin/env bash
# Benchmarks: Google Benchmark micro-benchmarks of the transform and the
# block path, then interleaved whole-process timings (interleave.c), each
# tool beside its floor (floor.c) and quenlor beside a numpy script and an
# FFTW program, then instructions per run with callgrind.
# Usage: bench/run.sh [--smoke]   (--smoke: each command once or twice, no timing claims)
# BENCH_BLOCKS (default 10): blocks of 200 rounds in the whole-process run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. bench/common.sh
need_packages g++ cmake make libbenchmark-dev python3-numpy libfftw3-dev
smoke=0
[ "${1:-}" = "--smoke" ] && smoke=1
[ $# -le $smoke ] || { echo "usage: bench/run.sh [--smoke]" >&2; exit 1; }
blocks=${BENCH_BLOCKS:-10}
[[ $blocks =~ ^[1-9][0-9]{0,3}$ ]] || { echo "bench/run.sh: BENCH_BLOCKS must be a number from 1 to 9999" >&2; exit 1; }

build=$root/build/bench
work=$build/work
bench_build bench "$build"
# The same tools linked fully statically, to show what dynamic loading costs.
bench_build bench-static "$build-static"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
bin=$build
"$bin/demo/mkrec" rec.r1 1
"$bin/demo/mkrec" other.r2 7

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
# Interleaved (bench/interleave.c): every round runs every command once, in
# a shuffled order, so the machine's drift over seconds falls on all of them
# alike. Each group's ratio: in each block of rounds, the command's median
# time over the floor's; the median and range of that over the blocks.
bench_interleave "$work"
mkdir -p q t d
cp rec.r1 q/
cp rec.r1 d/
cp quenlor.peak t/t.r1
cp t.r2 t/
# cmd FILE NAME DIR PROGRAM ARG...: one line of a command file, its output
# thrown away; NAME is group/label, and each group's floor is group/floor.
cmd() {
    bench_cmd "$1" "$2" "$3" /dev/null "${@:4}"
}
rm -f tools.tsv numpy.tsv
cmd tools.tsv "quenlor/floor" "$work/q" "$work/floor" quenlor rec.r1
cmd tools.tsv "quenlor/quenlor" "$work/q" "$bin/quenlor/quenlor" -f rec.r1
cmd tools.tsv "quenlor/FFTW program" "$work/q" "$work/quenlor_fftw" -f rec.r1
cmd tools.tsv "quenlor/floor, static" "$work/q" "$work/floor-static" quenlor rec.r1
cmd tools.tsv "quenlor/quenlor, static" "$work/q" "$build-static/quenlor/quenlor" -f rec.r1
cmd tools.tsv "tolvar/floor" "$work/t" "$work/floor" tolvar t.r1 t.r2
cmd tools.tsv "tolvar/tolvar" "$work/t" "$bin/tolvar/tolvar" t.r1 t.r2
cmd tools.tsv "pairdump/floor" "$work/d" "$work/floor" pairdump rec.r1
cmd tools.tsv "pairdump/pairdump" "$work/d" "$bin/dumps/pairdump" rec.r1
cmd tools.tsv "realdump/floor" "$work/d" "$work/floor" realdump rec.r1
cmd tools.tsv "realdump/realdump" "$work/d" "$bin/dumps/realdump" rec.r1
# Python's start-up alone takes tens of milliseconds: its own, shorter run.
cmd numpy.tsv "quenlor-numpy/floor" "$work/q" "$work/floor" quenlor rec.r1
cmd numpy.tsv "quenlor-numpy/numpy script" "$work/q" /usr/bin/python3 "$root/bench/quenlor_numpy.py" -f rec.r1

if [ $smoke = 1 ]; then
    ./interleave -r 2 tools.tsv > tools.rows
    ./interleave -r 1 numpy.tsv > numpy.rows
    block=2 numpy_block=1
else
    ./interleave -r $((200 * blocks)) -w 20 -s "$RANDOM" tools.tsv > tools.rows
    ./interleave -r 60 -w 3 -s "$RANDOM" numpy.tsv > numpy.rows
    block=200 numpy_block=20
fi

/usr/bin/python3 - tools.tsv tools.rows "$block" numpy.tsv numpy.rows "$numpy_block" <<'PY'
import collections, statistics, sys
print("| group | command | median (ms) | ratio to floor | range over blocks | peak RSS (kB) |")
print("|---|---|---|---|---|---|")
args = sys.argv[1:]
for commands, rows, block in zip(args[0::3], args[1::3], args[2::3]):
    block = int(block)
    names = [line.split("\t")[0] for line in open(commands).read().splitlines()]
    times = collections.defaultdict(lambda: collections.defaultdict(list))
    rss = collections.defaultdict(int)
    for line in open(rows).read().splitlines()[1:]:
        r, name, ns, kb = line.split("\t")
        times[name][int(r) // block].append(int(ns))
        rss[name] = max(rss[name], int(kb))
    per_block = {b: len(runs) for b, runs in times[names[0]].items()}
    for name in names:
        if {b: len(runs) for b, runs in times[name].items()} != per_block:
            sys.exit(f"{rows}: {name} did not run once in every round")
    for name in names:
        group, label = name.split("/", 1)
        floor = times[group + "/floor"]
        ratios = [statistics.median(times[name][b]) / statistics.median(floor[b]) for b in sorted(floor)]
        every = [t for b in times[name].values() for t in b]
        print(f"| {group} | {label} | {statistics.median(every) / 1e6:.3f} | "
              f"{statistics.median(ratios):.2f} | {min(ratios):.2f} to {max(ratios):.2f} | {rss[name]} |")
PY
if [ $smoke = 1 ]; then
    echo "(smoke run: each command ran once or twice; the figures mean nothing)"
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
