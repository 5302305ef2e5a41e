# shellcheck shell=bash
# Sourced by the benchmark scripts: their one way to build (a CMake preset in
# a build tree of the script's own, with the one -j rule), the C helpers they
# all run, the recordings and interleave command files they make, their
# scratch directory, and the median of a run; with need_packages
# (scripts/deps.sh) and the CPU picks (bench/affinity.sh). Needs nothing of
# the caller but `set -euo pipefail`.

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/deps.sh
. "$bench_root/scripts/deps.sh"
# shellcheck source=bench/affinity.sh
. "$bench_root/bench/affinity.sh"

# bench_scratch PARENT NAME: work, a new directory PARENT/NAME.XXXXXX,
# removed when the script exits.
bench_scratch() {
    work=$(mktemp -d "$1/$2.XXXXXX")
    trap 'rm -rf "$work"' EXIT
}

# bench_jobs: the builds' -j: QUENLOR_JOBS, else every CPU of this shell's
# affinity set.
bench_jobs() {
    echo "${QUENLOR_JOBS:-$(nproc)}"
}

# bench_build PRESET DIR [-DVAR=VALUE...] [-- TARGET...]: configures the
# tree with the CMake preset PRESET into DIR (the options on top of the
# preset's) and builds TARGETs there (everything when none is named).
bench_build() {
    local preset=$1 dir=$2 options=()
    shift 2
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        options+=("$1")
        shift
    done
    [ $# -eq 0 ] || shift
    local targets=()
    [ $# -eq 0 ] || targets=(--target "$@")
    cmake -S "$bench_root" --preset "$preset" -B "$dir" "${options[@]}" >/dev/null
    cmake --build "$dir" -j"$(bench_jobs)" "${targets[@]}" >/dev/null
}

# bench_interleave DIR: DIR/interleave, the interleaved timer
# (bench/interleave.c), linked statically so that its own memory stays out
# of the children's peak.
bench_interleave() {
    cc -O2 -Wall -Wextra -static -o "$1/interleave" "$bench_root/bench/interleave.c"
}

# bench_cmd FILE NAME DIR OUT PROGRAM ARG...: appends one command to the
# interleave command file FILE: run in DIR, standard output into OUT.
bench_cmd() {
    local file=$1
    shift
    local IFS=$'\t'
    printf '%s\n' "$*" >> "$file"
}

# bench_noise DIR SIZE: DIR/noise.r1, SIZE bytes of Gaussian noise
# (bench/gaussnoise.c, built as DIR/gaussnoise), read once so that every
# run reads it from the page cache.
bench_noise() {
    cc -O2 -Wall -Wextra -o "$1/gaussnoise" "$bench_root/bench/gaussnoise.c" -lm
    "$1/gaussnoise" "$2" > "$1/noise.r1"
    cat "$1/noise.r1" > /dev/null
}

# bench_demo_repeated MKREC SIZE DIR: DIR/demo.r1, the demo recording
# (MKREC's, 204,800 bytes), and DIR/big.r1, the demo recording over and
# over, cut at SIZE bytes, read once so that every run reads it from the
# page cache.
bench_demo_repeated() {
    local size=$2 dir=$3 i
    "$1" "$dir/demo.r1"
    {
        for ((i = 0; i < size / 204800; i++)); do cat "$dir/demo.r1"; done
        head -c $((size % 204800)) "$dir/demo.r1"
    } > "$dir/big.r1"
    [ "$(stat -c %s "$dir/big.r1")" -eq "$size" ] || { echo "big.r1 is not $size bytes" >&2; exit 1; }
    cat "$dir/big.r1" > /dev/null
}

# bench_noise_rounds WHERE COMMAND...: COMMAND, a run of interleaved rounds
# on bench_noise's recording, then what it measured: the size, the rounds,
# WHERE it ran, and the load average before and after.
bench_noise_rounds() {
    local where=$1 before after
    shift
    before=$(cut -d' ' -f1-3 /proc/loadavg)
    "$@"
    after=$(cut -d' ' -f1-3 /proc/loadavg)
    echo "recording: $size bytes of Gaussian noise; $rounds rounds after $warmup untimed, on $where" \
        "of $(nproc --all) (shared machine; load average $before before, $after after)"
}

# bench_recordings MKREC DIR COUNT: DIR/rec1.r1 to DIR/recCOUNT.r1, 204,800
# bytes each, recording k made by MKREC with seed k.
bench_recordings() {
    local k
    mkdir -p "$2"
    for ((k = 1; k <= $3; k++)); do
        "$1" "$2/rec$k.r1" "$k"
    done
}

# bench_batch_tools BUILDDIR TARGET...: builds quenlor-batch's programs and
# TARGETs (the release preset) into BUILDDIR, and sets build (BUILDDIR as an
# absolute path), batch (the script), QUENLOR and QUENLOR_BATCH_WORKER
# (exported, for the script to run).
bench_batch_tools() {
    build=$1
    shift
    bench_build release "$build" -- quenlor mkrec quenlor-batch-worker "$@"
    build=$(cd "$build" && pwd)
    QUENLOR=$build/quenlor/quenlor
    QUENLOR_BATCH_WORKER=$build/batch/quenlor-batch-worker
    export QUENLOR QUENLOR_BATCH_WORKER
    # shellcheck disable=SC2034 # the caller runs it
    batch=$bench_root/batch/quenlor-batch
}

# bench_smoke_args USAGE ARG...: the arguments of a benchmark that takes
# --smoke or nothing: --smoke sets smoke=1 and a small run (size 16 MiB,
# rounds 2, warmup 0); any other argument prints USAGE and exits 1. Then
# ROUNDS (rounds) must be a number from 1 to 9999.
bench_smoke_args() {
    local usage=$1
    shift
    if [ $# -eq 1 ] && [ "$1" = --smoke ]; then
        # shellcheck disable=SC2034 # the caller's settings
        smoke=1 size=16777216 rounds=2 warmup=0
    elif [ $# -ne 0 ]; then
        echo "usage: $usage" >&2
        exit 1
    fi
    [[ $rounds =~ ^[1-9][0-9]{0,3}$ ]] || { echo "${usage%% *}: ROUNDS must be a number from 1 to 9999" >&2; exit 1; }
}

# bench_summary FORMAT: the median and range of numbers, one a line, as
# "FORMAT (FORMAT–FORMAT)".
bench_summary() {
    sort -g | awk -v f="$1" '{ v[NR] = $1 } END { printf f " (" f "–" f ")", v[int((NR + 1) / 2)], v[1], v[NR] }'
}
