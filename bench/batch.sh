#!/usr/bin/env bash
# Throughput of quenlor-batch against the simplest parallel loop: at N = 1,
# 4 and the number of processors, quenlor N at once with xargs -P N (each
# run in a directory of its own) beside quenlor-batch -j N into a fresh
# output directory. Interleaved: each round runs every command once, in a
# fresh shuffled order, so that the machine's drift falls on all alike.
# Prints recordings per second (median and range over the rounds) and the
# batch's throughput over xargs's, the median of the per-round ratios; then
# how soon a batch stops after SIGINT to its process group, sent 0.3 s into
# a run (median and longest of ROUNDS stops).
# Usage: bench/batch.sh [BUILDDIR] [COUNT] [ROUNDS]   (defaults: build/bench-batch 2000 5)
set -euo pipefail

usage() {
    echo "usage: bench/batch.sh [BUILDDIR] [COUNT] [ROUNDS]"
}

build_tools() {
    # shellcheck source=bench/common.sh
    . bench/common.sh
    need_packages g++ cmake make parallel
    bench_batch_tools "$build"
}

# Every recording once, N at a time, each run in a directory of its own.
xargs_way() {
    # shellcheck disable=SC2016 # expanded by sh: $0 OUT, $1 quenlor, $2 the recording
    printf '%s\0' "$work"/recs/*.r1 |
        xargs -0 -P "$1" -n 1 sh -c 'mkdir "$0/${2##*/}" && cd "$0/${2##*/}" && exec "$1" -f "$2" > listing 2> log' \
            "$work/out" "$QUENLOR"
}

batch_way() {
    "$batch" -j "$1" -o "$work/out" "$work"/recs/*.r1 > /dev/null
}

# Nanoseconds of one run of a way, on a fresh output directory.
timed() {
    local start end
    rm -rf "$work/out"
    mkdir "$work/out"
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    echo $((end - start))
}

# Milliseconds from SIGINT to the batch's process group until it has ended,
# sent 0.3 s into a batch of every recording at -j N.
stop_time() {
    local pid start end
    rm -rf "$work/out"
    set -m
    "$batch" -j "$1" -o "$work/out" "$work"/recs/*.r1 > /dev/null 2>&1 &
    pid=$!
    set +m
    sleep 0.3
    start=$(date +%s%N)
    kill -INT -- "-$pid"
    wait "$pid" || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}

main() {
    [ $# -le 3 ] || { usage >&2; exit 1; }
    cd "$(dirname "$0")/.."
    build=${1:-build/bench-batch}
    count=${2:-2000}
    rounds=${3:-5}
    if ! [[ $count =~ ^[1-9][0-9]{0,5}$ && $rounds =~ ^[1-9][0-9]{0,2}$ ]]; then
        usage >&2
        exit 1
    fi
    build_tools
    bench_scratch "${TMPDIR:-/tmp}" batch-bench
    bench_recordings "$build/demo/mkrec" "$work/recs" "$count"

    local ns=(1 4 "$(nproc)") ways=() n r w t
    for n in "${ns[@]}"; do
        ways+=("xargs_way $n" "batch_way $n")
    done
    declare -A times=()
    for ((r = 0; r < rounds; r++)); do
        while IFS= read -r w; do
            # shellcheck disable=SC2086 # a way is a function and its N
            t=$(timed $w)
            times[$w]+="$t "
        done < <(printf '%s\n' "${ways[@]}" | shuf)
    done

    echo "$count recordings of 204,800 bytes, $(nproc) processors, $rounds interleaved rounds; recordings per second, median (range)"
    printf '| %-4s | %-26s | %-26s | %-22s |\n' N "quenlor, xargs -P N" "quenlor-batch -j N" "batch / xargs"
    for n in "${ns[@]}"; do
        local xs bs rx rb ratio
        read -r -a xs <<< "${times["xargs_way $n"]}"
        read -r -a bs <<< "${times["batch_way $n"]}"
        rx=$(for t in "${xs[@]}"; do echo "$count * 1000000000 / $t" | bc -l; done | bench_summary "%.0f")
        rb=$(for t in "${bs[@]}"; do echo "$count * 1000000000 / $t" | bc -l; done | bench_summary "%.0f")
        ratio=$(for ((r = 0; r < rounds; r++)); do echo "${xs[r]} / ${bs[r]}" | bc -l; done | bench_summary "%.2f")
        printf '| %-4s | %-26s | %-26s | %-22s |\n' "$n" "$rx /s" "$rb /s" "$ratio"
    done
    local stops
    stops=$(for ((r = 0; r < rounds; r++)); do stop_time "$(nproc)"; done | sort -n)
    echo "a batch at -j $(nproc) stopped by SIGINT to its process group 0.3 s in: median $(sed -n "$(((rounds + 1) / 2))p" <<< "$stops") ms, longest $(tail -n 1 <<< "$stops") ms"
}

main "$@"
