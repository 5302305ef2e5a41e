#!/usr/bin/env bash
# quenlor-report at scale: a batch directory of COUNT recordings (the real
# tools' outputs for a few recordings, copied under COUNT names; see
# bench/report_archive.py) and one of 2,040 with an r matrix of 2,000.
# Prints, for ROUNDS rounds (each runs both reports once, in shuffled
# order, pinned to one CPU of this shell's own affinity set): the seconds
# each report takes; then the report's size per recording, what index.html
# loads before the first scroll, and the seconds until headless Chromium
# shows the table.
# Usage: bench/report.sh [--smoke] [BUILDDIR] [COUNT] [ROUNDS]
#        (defaults: build/bench-report 10000 3; --smoke: 200 recordings, matrix of 100, 1 round)
set -euo pipefail

smoke=0
if [ "${1:-}" = "--smoke" ]; then
    smoke=1
    shift
fi
build=${1:-build/bench-report}
count=${2:-10000}
rounds=${3:-3}
mcount=2040
msize=2000
if [ "$smoke" -eq 1 ]; then
    count=200 rounds=1 mcount=102 msize=100
fi

py=/usr/bin/python3
report=report/quenlor-report

setup() {
    cd "$(dirname "$0")/.."
    . scripts/deps.sh
    need_packages g++ cmake make python3-numpy time
    cmake --preset release -B "$build" >/dev/null
    cmake --build "$build" -j"${QUENLOR_JOBS:-$(nproc)}" --target quenlor quenlor-specgram tolvar mkrec quenlor-report-scan >/dev/null
    QUENLOR_REPORT_SCAN=$(cd "$build/report" && pwd)/quenlor-report-scan
    export QUENLOR_REPORT_SCAN
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    "$py" bench/report_archive.py "$build" "$work/big" "$count" 0
    "$py" bench/report_archive.py "$build" "$work/matrix" "$mcount" "$msize"
    # one CPU, at random, of those this shell may run on
    . bench/affinity.sh
    cpu=$(own_cpus | shuf -n 1)
}

# Seconds for one run of the report on DIR, on the chosen CPU: the wall
# time, then the CPU time (user + system) in parentheses.
one_run() {
    /usr/bin/time -f '%e %U %S' -o "$work/time" taskset -c "$cpu" "$report" "$1"
    awk '{ printf "%.2f(%.2f)\n", $1, $2 + $3 }' "$work/time"
}

# The median of the wall times (the lines' first numbers).
median() {
    sed 's/(.*//' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

timings() {
    local r which
    : > "$work/t.big"
    : > "$work/t.matrix"
    for ((r = 1; r <= rounds; r++)); do
        for which in $(printf '%s\n' big matrix | shuf); do
            one_run "$work/$which" >> "$work/t.$which"
        done
    done
    echo "pinned to CPU $cpu; each run: wall s (CPU s)"
    printf 'quenlor-report, %d recordings: %s s (median of %d; runs: %s)\n' "$count" \
        "$(median < "$work/t.big")" "$rounds" "$(tr '\n' ' ' < "$work/t.big")"
    printf 'quenlor-report, %d recordings with an r matrix of %d: %s s (median of %d; runs: %s)\n' "$mcount" \
        "$msize" "$(median < "$work/t.matrix")" "$rounds" "$(tr '\n' ' ' < "$work/t.matrix")"
}

sizes() {
    local total assets first matrix
    total=$(du -s --apparent-size -B1 "$work/big/report" | cut -f1)
    assets=$(cat report/assets/* | wc -c)
    printf 'report folder: %d bytes, %s KiB per recording (without the %d bytes of script and style files)\n' "$total" \
        "$(awk -v t="$total" -v a="$assets" -v n="$count" 'BEGIN { printf "%.1f", (t - a) / n / 1024 }')" "$assets"
    first=$(cat "$work/big/index.html" "$work/big/report/report.css" "$work/big/report/common.js" \
        "$work/big/report/index.js" "$work/big/report/data/table.js" "$work/big/report/data/thumbs-0.js" | wc -c)
    printf 'index.html and what it loads before the first scroll: %d bytes\n' "$first"
    matrix=$(wc -c < "$work/matrix/report/data/matrix.js")
    printf 'matrix data for %d recordings: %d bytes\n' "$msize" "$matrix"
}

browser() {
    if ! "$py" report/tests/report_browser.py time "$work/big/index.html" > "$work/b.1" 2>&1; then
        echo "browser: $(cat "$work/b.1")"
        return 0
    fi
    local r
    for ((r = 2; r <= rounds; r++)); do
        "$py" report/tests/report_browser.py time "$work/big/index.html" > "$work/b.$r"
    done
    cat "$work"/b.*
}

main() {
    setup
    timings
    sizes
    browser
}

main "$@"
