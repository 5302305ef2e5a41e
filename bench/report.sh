#!/usr/bin/env bash
# quenlor-report at scale: for each COUNT of SIZES, a batch directory of
# COUNT recordings (the real tools' outputs for 200 recordings, given COUNT
# names by hard links; see bench/report_archive.py), and one of 2,000
# analysed recordings with an r matrix. Each round makes every report once
# afresh, in a shuffled order, on the CPUs of this shell's own affinity set;
# then, on each archive, an update that adds 1,000 recordings (100 with
# --smoke), what the report holds per recording, and headless Chromium's
# times on the largest: the first screen and what it loaded, each sort, a
# scroll, each filter, and its memory.
# Usage: bench/report.sh [--smoke] [BUILDDIR] [SIZES] [ROUNDS]
#        (defaults: build/bench-report "10000 100000 1000000" 1;
#         --smoke: 300 recordings, a matrix of 100, one round)
# Scratch data goes to /work/scratch-report when it exists (else a temporary
# folder) and is removed at the end; 10^6 recordings need 4 GB there.
set -euo pipefail

smoke=0
if [ "${1:-}" = "--smoke" ]; then
    smoke=1
    shift
fi
build=${1:-build/bench-report}
sizes=${2:-10000 100000 1000000}
rounds=${3:-1}
msize=2000
add=1000
if [ "$smoke" -eq 1 ]; then
    sizes=300 rounds=1 msize=100 add=100
fi

py=/usr/bin/python3
report=report/quenlor-report

setup() {
    cd "$(dirname "$0")/.."
    . bench/common.sh
    need_packages g++ cmake make python3-numpy time
    bench_build release "$build" -- quenlor quenlor-specgram tolvar mkrec quenlor-report-scan
    QUENLOR_REPORT_SCAN=$(cd "$build/report" && pwd)/quenlor-report-scan
    export QUENLOR_REPORT_SCAN
    local parent=/tmp
    [ -d /work/scratch-report ] && parent=/work/scratch-report
    bench_scratch "$parent" bench-report
    local n
    for n in $sizes; do
        "$py" bench/report_archive.py "$build" "$work/a$n" "$n" 0 200 "$add" > /dev/null
    done
    "$py" bench/report_archive.py "$build" "$work/matrix" 0 "$msize" 200 "$add" > "$work/matrix.count"
    cpus=$(own_cpus | paste -sd, -)
}

# One run of the report on DIR: wall seconds, then the CPU seconds (user +
# system) in parentheses, and the recordings it read.
one_run() {
    /usr/bin/time -f '%e %U %S' -o "$work/time" taskset -c "$cpus" "$report" "$1" || {
        echo "quenlor-report failed on $1" >&2
        exit 1
    }
    awk '{ printf "%.2f(%.2f)", $1, $2 + $3 }' "$work/time"
    "$py" -c 'import re, json, sys
t = open(sys.argv[1] + "/report/data/root.js").read()
print(" read %d" % json.loads(re.search(r"\] = (.*);\n$", t, re.S).group(1))["read"])' "$1"
}

fresh() {
    rm -rf "$1/report" "$1/index.html"
}

timings() {
    local r which names
    names=$(for n in $sizes; do echo "a$n"; done; echo matrix)
    for which in $names; do : > "$work/t.$which"; done
    for ((r = 1; r <= rounds; r++)); do
        for which in $(printf '%s\n' $names | shuf); do
            fresh "$work/$which"
            one_run "$work/$which" >> "$work/t.$which"
        done
    done
    echo "on CPUs $cpus of this shell's affinity set; each run: wall s (CPU s), recordings read"
    for n in $sizes; do
        printf 'quenlor-report, %d recordings afresh: %s\n' "$n" "$(tr '\n' ';' < "$work/t.a$n")"
    done
    printf 'quenlor-report, %d recordings with an r matrix of %d afresh: %s\n' "$(cat "$work/matrix.count")" "$msize" \
        "$(tr '\n' ';' < "$work/t.matrix")"
}

# Adds ADD recordings to each archive's manifest and updates its report.
updates() {
    local n
    for n in $sizes; do
        cat "$work/a$n/manifest.more" >> "$work/a$n/manifest"
        printf 'update of the report of %d recordings, adding %d: %s\n' "$n" "$add" "$(one_run "$work/a$n")"
    done
}

sizes_of() {
    local n total blocks assets
    assets=$(cat report/assets/* | wc -c)
    for n in $sizes; do
        total=$(du -s --apparent-size -B1 "$work/a$n/report" | cut -f1)
        blocks=$(du -s -B1 "$work/a$n/report" | cut -f1)
        printf 'a%d: report folder %d bytes (%d on disk), %s KiB per recording (without the %d bytes of fixed files), %d files\n' \
            "$n" "$total" "$blocks" "$(awk -v t="$total" -v a="$assets" -v n="$n" 'BEGIN { printf "%.2f", (t - a) / n / 1024 }')" \
            "$assets" "$(find "$work/a$n/report" -type f | wc -l)"
    done
    printf 'matrix data for %d recordings: %d bytes\n' "$msize" "$(cat "$work"/matrix/report/data/m[tx]*.js | wc -c)"
}

browser() {
    local n
    for n in $sizes; do :; done
    echo "headless Chromium on the report of $((n + add)) recordings:"
    "$py" report/tests/report_browser.py time "$work/a$n/index.html" || {
        echo "bench/report.sh: the browser's measurement failed (status $?)" >&2
        exit 1
    }
}

main() {
    setup
    timings
    sizes_of
    updates
    browser
}

main "$@"
