#!/usr/bin/env bash
# Throughput of quenlor over many recordings: single runs in a shell loop
# (each in a directory of its own) against quenlor-batch at a few -j values.
# Prints recordings per second, the median of ROUNDS rounds for each way.
# Usage: bench/batch.sh [BUILDDIR] [COUNT] [ROUNDS]   (defaults: build/bench-batch 200 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench-batch}
count=${2:-200}
rounds=${3:-5}
. scripts/deps.sh
need_packages g++ cmake make parallel
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENLOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j6 --target quenlor mkrec >/dev/null
quenlor=$(cd "$build/quenlor" && pwd)/quenlor
mkrec=$build/quenlor/mkrec
batch=$PWD/scripts/quenlor-batch

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/recs"
for ((k = 1; k <= count; k++)); do
    "$mkrec" "$work/recs/rec$k.r1" "$k"
done

# Seconds for one way of running all recordings.
loop() {
    local f name
    rm -rf "$work/loop"
    mkdir "$work/loop"
    for f in "$work"/recs/*.r1; do
        name=${f##*/}
        mkdir "$work/loop/$name"
        (cd "$work/loop/$name" && "$quenlor" -f "$f" > listing 2> log)
    done
}
batchrun() {
    rm -rf "$work/out"
    QUENLOR=$quenlor "$batch" -j "$1" -o "$work/out" "$work"/recs/*.r1 > /dev/null
}
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
median_rate() {
    local t rates=()
    for ((r = 0; r < rounds; r++)); do
        t=$(seconds "$@")
        rates+=("$(echo "$count / $t" | bc -l)")
    done
    printf '%s\n' "${rates[@]}" | sort -g | awk '{ v[NR] = $1 } END { printf "%.0f (%.0f to %.0f)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

echo "$count recordings of 204,800 bytes, $(nproc) processors; recordings per second, median (range) of $rounds rounds"
printf '| %-28s | %s |\n' "way" "recordings/s"
printf '| %-28s | %s |\n' "single runs in a shell loop" "$(median_rate loop)"
for j in 1 4 8 "$(nproc)"; do
    printf '| %-28s | %s |\n' "quenlor-batch -j $j" "$(median_rate batchrun "$j")"
done
