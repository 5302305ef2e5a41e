#!/usr/bin/env bash
# quenlor-report at scale: for each COUNT of SIZES, a batch directory of
# COUNT recordings (the real tools' outputs for 200 recordings, given COUNT
# names by hard links; see bench/report_archive.py), and for each M of
# MATRICES one of M analysed recordings with an r matrix. Each round makes every report once
# afresh, in a shuffled order, on the CPUs of this shell's own affinity set;
# then, on each archive, an update that adds 1,000 recordings (100 with
# --smoke), what the report holds per recording, and headless Chromium's
# times on the largest: the first screen and what it loaded, each sort, a
# scroll, each filter, and its memory; and the heatmap's of each matrix.
# Usage: bench/report.sh [--smoke] [BUILDDIR] [SIZES] [ROUNDS] [MATRICES]
#        (defaults: build/bench-report "10000 100000 1000000" 1 "2000 5000 10000";
#         --smoke: 300 recordings, a matrix of 100, one round)
# Scratch data goes to QUENLOR_BENCH_SCRATCH, else /work/scratch-report when
# it exists, else a temporary folder, and is removed at the end; 10^6 recordings need 4 GB there.
set -euo pipefail

smoke=0
if [ "${1:-}" = "--smoke" ]; then
    smoke=1
    shift
fi
build=${1:-build/bench-report}
sizes=${2:-10000 100000 1000000}
rounds=${3:-1}
msizes=${4:-2000 5000 10000}
add=1000
if [ "$smoke" -eq 1 ]; then
    sizes=300 rounds=1 msizes=100 add=100
fi

py=/usr/bin/python3
work=  # the scratch folder, which bench_scratch makes
report=report/quenlor-report

setup() {
    cd "$(dirname "$0")/.."
    . bench/common.sh
    need_packages g++ cmake make python3-numpy time
    bench_build release "$build" -- quenlor quenlor-specgram tolvar mkrec quenlor-report-scan quenlor-report-matrix
    QUENLOR_REPORT_SCAN=$(cd "$build/report" && pwd)/quenlor-report-scan
    QUENLOR_REPORT_MATRIX=$(cd "$build/report" && pwd)/quenlor-report-matrix
    export QUENLOR_REPORT_SCAN QUENLOR_REPORT_MATRIX
    local parent=/tmp
    [ -d /work/scratch-report ] && parent=/work/scratch-report
    parent=${QUENLOR_BENCH_SCRATCH:-$parent}
    bench_scratch "$parent" bench-report
    local n
    for n in $sizes; do
        "$py" bench/report_archive.py "$build" "$work/a$n" "$n" 0 200 "$add" > /dev/null
    done
    for n in $msizes; do
        "$py" bench/report_archive.py "$build" "$work/m$n" 0 "$n" 200 "$add" > "$work/m$n.count"
    done
    cpus=$(own_cpus | paste -sd, -)
}

# One run of the report on DIR: wall seconds, then the CPU seconds (user +
# system) and the most memory resident in one of its processes in
# parentheses, and the recordings it read.
one_run() {
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" taskset -c "$cpus" "$report" "$1" || {
        echo "quenlor-report failed on $1" >&2
        exit 1
    }
    awk '{ printf "%.2f(%.2f, %.0f MiB)", $1, $2 + $3, $4 / 1024 }' "$work/time"
    "$py" -c 'import re, json, sys
t = open(sys.argv[1] + "/report/data/root.js").read()
print(" read %d" % json.loads(re.search(r"\] = (.*);\n$", t, re.S).group(1))["read"])' "$1"
}

fresh() {
    rm -rf "$1/report" "$1/index.html"
}

timings() {
    local r which names
    names=$(for n in $sizes; do echo "a$n"; done; for n in $msizes; do echo "m$n"; done)
    for which in $names; do : > "$work/t.$which"; done
    for ((r = 1; r <= rounds; r++)); do
        for which in $(printf '%s\n' $names | shuf); do
            fresh "$work/$which"
            one_run "$work/$which" >> "$work/t.$which"
        done
    done
    echo "on CPUs $cpus of this shell's affinity set; each run: wall s (CPU s), recordings read"
    echo "(and in the parentheses, after the CPU time, the most memory one of the run's processes held resident)"
    for n in $sizes; do
        printf 'quenlor-report, %d recordings afresh: %s\n' "$n" "$(tr '\n' ';' < "$work/t.a$n")"
    done
    for n in $msizes; do
        printf 'quenlor-report, %d recordings with an r matrix of %d afresh: %s\n' "$(cat "$work/m$n.count")" "$n" \
            "$(tr '\n' ';' < "$work/t.m$n")"
    done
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
    for n in $msizes; do
        printf 'matrix data for %d recordings: %d bytes, r.csv %d bytes\n' "$n" \
            "$(cat "$work/m$n"/report/data/m[tx]*.js | wc -c)" "$(stat -c %s "$work/m$n/r.csv")"
    done
}

browser() {
    local n
    for n in $sizes; do :; done
    echo "headless Chromium on the report of $((n + add)) recordings:"
    "$py" report/tests/report_browser.py time "$work/a$n/index.html" || {
        echo "bench/report.sh: the browser's measurement failed (status $?)" >&2
        exit 1
    }
    for n in $msizes; do
        echo "headless Chromium on the heatmap of $n recordings:"
        "$py" report/tests/report_browser.py heat "$work/m$n/report/matrix.html" || {
            echo "bench/report.sh: the heatmap's measurement failed (status $?)" >&2
            exit 1
        }
    done
}

main() {
    setup
    timings
    sizes_of
    updates
    browser
}

main "$@"
