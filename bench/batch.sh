#!/usr/bin/env bash
# Throughput of quenlor over many recordings: single runs in a shell loop
# (each in a directory of its own), and at a few N the floor program and
# quenlor N at once (xargs -P N) against quenlor-batch -j N.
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

# The floor (bench/floor.c): reads what quenlor reads and writes what it
# writes, precomputed from a run over the first recording, and computes
# nothing. Run N at once beside quenlor itself N at once, it shows what any
# tool that starts one process per recording could reach.
(
    cd "$work"
    "$quenlor" -f recs/rec1.r1 > quenlor.out
    : > empty
    cmake -DOUT=floor_text.h -DNAMES="quenlor_out;quenlor_peak;tolvar_out;pairdump_out;realdump_out" \
        -DFILES="quenlor.out;t.r1;empty;empty;empty" -P "$OLDPWD/bench/embed.cmake"
    cc -O2 -I. -o floor "$OLDPWD/bench/floor.c"
)
floor=$work/floor
# Every recording once, N at a time, each run in a directory of its own:
# at_once N PROGRAM ARG... (the recording is the last argument).
at_once() {
    local n=$1
    shift
    rm -rf "$work/each"
    mkdir "$work/each"
    printf '%s\0' "$work"/recs/*.r1 |
        xargs -0 -P "$n" -n 1 sh -c 'for rec; do :; done; mkdir "$0/${rec##*/}" && cd "$0/${rec##*/}" && exec "$@" > listing 2> log' \
            "$work/each" "$@"
}
floors() { at_once "$1" "$floor" quenlor; }
singles() { at_once "$1" "$quenlor" -f; }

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
    printf '| %-28s | %s |\n' "floor, $j at once" "$(median_rate floors "$j")"
    printf '| %-28s | %s |\n' "quenlor, $j at once" "$(median_rate singles "$j")"
    printf '| %-28s | %s |\n' "quenlor-batch -j $j" "$(median_rate batchrun "$j")"
done
