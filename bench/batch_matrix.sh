#!/usr/bin/env bash
# The time of quenlor-batch --matrix: r.csv for N recordings (N x N cells),
# computed in the batch's process with tolvar's own routines on every CPU it
# may run on, for each N given. The recordings are hard links to at most
# 1,000 distinct mkrec recordings (204,800 bytes each), analysed once; then
# each round runs "--resume --matrix", which finds every result done and
# only writes r.csv, timed as a whole process. Beside it, at a small N, the
# same r.csv made by running tolvar for each pair (--tolvar), which is what
# the batch did before: its time per pair, and r.csv byte for byte the same.
# A few cells of each r.csv are held to tolvar run by hand.
# Usage: bench/batch_matrix.sh [--smoke] [BUILDDIR] [N...]
#        (defaults: build/bench-batch 2000 10000; --smoke: N = 100, the
#        figures meaning nothing)
set -euo pipefail

usage() {
    echo "usage: bench/batch_matrix.sh [--smoke] [BUILDDIR] [N...]"
}

build_tools() {
    # shellcheck source=bench/common.sh
    . bench/common.sh
    need_packages g++ cmake make parallel bc
    bench_batch_tools "$build" tolvar
    unset TOLVAR
    tolvar=$build/tolvar/tolvar
}

# N recordings in $work/recs-N, hard links to the distinct ones.
recordings() {
    local n=$1 k
    mkdir -p "$work/distinct" "$work/recs-$n"
    for ((k = 1; k <= n; k++)); do
        local d=$(((k - 1) % 1000 + 1))
        [ -e "$work/distinct/d$d.r1" ] || "$build/demo/mkrec" "$work/distinct/d$d.r1" "$d"
        ln "$work/distinct/d$d.r1" "$work/recs-$n/rec$k.r1"
    done
}

# Seconds of one run of the batch.
timed() {
    local start end
    start=$(date +%s%N)
    "$batch" "$@" > "$work/summary" 2> "$work/err" || { cat "$work/summary" "$work/err" >&2; exit 1; }
    end=$(date +%s%N)
    echo "($end - $start) / 1000000000" | bc -l
}

# Cells of OUTDIR's r.csv against tolvar run by hand: cell (i, j) is
# tolvar's r of the peak files of the names in places min(i, j) and
# max(i, j) of the header.
check_cells() {
    local out=$1 n=$2 i j a b want got
    local names
    IFS=, read -r -a names < "$out/r.csv"
    for ((t = 0; t < 5; t++)); do
        i=$((RANDOM % n + 1))
        j=$((RANDOM % n + 1))
        a=$((i < j ? i : j))
        b=$((i < j ? j : i))
        want=$("$tolvar" "$out/${names[a]}.peaks" "$out/${names[b]}.peaks")
        want=${want#r }
        [ "$want" != nan ] && [ "$want" != -nan ] || want=NaN
        got=$(sed -n "$((i + 1))p" "$out/r.csv" | cut -d, -f$((j + 1)))
        [ "$got" = "$want" ] || { echo "bench/batch_matrix.sh: cell ($i, $j) is $got, tolvar gives $want" >&2; exit 1; }
    done
}

main() {
    local smoke=0
    if [ "${1:-}" = --smoke ]; then
        smoke=1
        shift
    fi
    cd "$(dirname "$0")/.."
    build=${1:-build/bench-batch}
    [ $# -le 1 ] || shift
    local sizes=("$@")
    [ ${#sizes[@]} -gt 0 ] || sizes=(2000 10000)
    local small=200 rounds=3
    if [ "$smoke" -eq 1 ]; then
        sizes=(100)
        small=30
        rounds=1
    fi
    local n
    for n in "${sizes[@]}" "$small"; do
        [[ $n =~ ^[1-9][0-9]{0,5}$ ]] || { usage >&2; exit 1; }
    done
    build_tools
    bench_scratch "$build" matrix-bench

    echo "quenlor-batch --matrix in its own process on CPUs $(taskset -pc $$ | sed 's/.*: //'); seconds of --resume --matrix (every result done), median (range) of $rounds rounds"
    printf '| %-12s | %-14s | %-22s | %-18s | %-12s |\n' recordings cells seconds "cells per second" "r.csv"
    local r t times size
    for n in "${sizes[@]}"; do
        recordings "$n"
        timed -o "$work/out-$n" "$work/recs-$n"/*.r1 > /dev/null
        times=()
        for ((r = 0; r < rounds; r++)); do
            times+=("$(timed --resume --matrix -o "$work/out-$n" "$work/recs-$n"/*.r1)")
        done
        check_cells "$work/out-$n" "$n"
        size=$(stat -c %s "$work/out-$n/r.csv")
        t=$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((rounds + 1) / 2))p")
        printf '| %-12s | %-14s | %-22s | %-18s | %-12s |\n' "$n" "$((n * n))" \
            "$(printf '%s\n' "${times[@]}" | bench_summary "%.2f")" \
            "$(echo "$n * $n / $t" | bc -l | xargs printf '%.3g')" "$(echo "$size / 1048576" | bc -l | xargs printf '%.0f MiB')"
        rm -rf "$work/out-$n" "$work/recs-$n"
    done

    # Before: tolvar for each pair, at a small N; the same bytes.
    recordings "$small"
    timed -o "$work/out-small" "$work/recs-$small"/*.r1 > /dev/null
    local inproc external
    inproc=$(timed --resume --matrix -o "$work/out-small" "$work/recs-$small"/*.r1)
    cp "$work/out-small/r.csv" "$work/r-inprocess.csv"
    external=$(timed --resume --matrix --tolvar "$tolvar" -o "$work/out-small" "$work/recs-$small"/*.r1)
    cmp -s "$work/r-inprocess.csv" "$work/out-small/r.csv" ||
        { echo "bench/batch_matrix.sh: r.csv in the batch's process differs from tolvar's for each pair" >&2; exit 1; }
    local pairs=$((small * (small + 1) / 2))
    printf 'at %s recordings: in its own process %.2f s; tolvar for each of the %s pairs %.2f s, %.2f ms a pair (the same r.csv, byte for byte)\n' \
        "$small" "$inproc" "$pairs" "$external" "$(echo "$external * 1000 / $pairs" | bc -l)"
    [ "$smoke" -eq 0 ] || echo "(smoke run: the figures mean nothing)"
}

main "$@"
