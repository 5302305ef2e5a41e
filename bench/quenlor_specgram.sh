#!/usr/bin/env bash
# Speed and memory of quenlor-specgram on a 1 GiB recording read from the
# page cache, on one core, beside a numpy script doing the same spectrogram
# (bench/quenlor_specgram_numpy.py). The recording is made in a scratch directory
# and deleted at the end.
# Usage: bench/quenlor_specgram.sh [--smoke]   (--smoke: 16 MiB, each command once; no figures)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. bench/common.sh
need_packages g++ cmake make python3-numpy time
size=1073741824
runs=5
if [ "${1:-}" = "--smoke" ]; then
    size=16777216
    runs=1
fi

build=$root/build/bench-specgram
bench_build release "$build" -- quenlor-specgram mkrec
sg=$build/quenlor-specgram/quenlor-specgram
bench_scratch "${TMPDIR:-/tmp}" specgram-bench
cd "$work"

# The demo recording over and over, read from the page cache.
bench_demo_repeated "$build/demo/mkrec" "$size" "$work"
blocks=$(( size / 2048 ))

# One core of the caller's own set (the last), for every run.
cpu=$(last_own_cpu)

# run LABEL COMMAND: $runs runs of the shell command line COMMAND on CPU
# $cpu; prints a table row with the best and median wall time, the speed
# of the best and the largest resident size.
run() {
    local label=$1 cmd=$2 r
    for r in $(seq "$runs"); do
        /usr/bin/time -o "time.$r" -f "%e %M" taskset -c "$cpu" bash -c "$cmd"
    done
    cat time.* | sort -n | awk -v label="$label" -v size="$size" -v runs="$runs" '
        { t[NR] = $1; if ($2 > rss) rss = $2 }
        END { best = t[1]; med = t[int((runs + 1) / 2)]
              printf "| %s | %.2f | %.2f | %.0f | %.1f |\n", label, best, med, size / 1e6 / best, rss / 1024 }'
    rm -f time.*
}

echo "recording: $size bytes ($blocks blocks), $runs runs each, on CPU $cpu"
echo
echo "| command | best (s) | median (s) | MB/s (best) | max RSS (MB) |"
echo "|---|---|---|---|---|"
run "quenlor-specgram big.r1 (1000 rows)" "'$sg' big.r1 > sg.txt"
run "cat big.r1, piped to quenlor-specgram /dev/stdin" "cat big.r1 | '$sg' /dev/stdin > pipe.txt"
run "quenlor-specgram -n $blocks big.r1 (every block a row) > /dev/null" "'$sg' -n $blocks big.r1 > /dev/null"
run "specgram_numpy.py big.r1 (1000 rows)" "/usr/bin/python3 '$root/bench/quenlor_specgram_numpy.py' big.r1 > np.txt"

# The pipe's rows hold a power of two of blocks, the file's ceil(N/1000):
# only the file's can be set beside numpy's. The two differ only in the
# FFT's last bits.
/usr/bin/python3 - sg.txt np.txt <<'PY'
import sys
import numpy as np
a = np.loadtxt(sys.argv[1], comments="#")
b = np.loadtxt(sys.argv[2], comments="#")
assert a.shape == b.shape, (a.shape, b.shape)
assert (a[0] == b[0]).all() and (a[:, 0] == b[:, 0]).all(), "axes differ"
v, w = a[1:, 1:], b[1:, 1:]
rel = np.abs(v - w) / v.max(axis=1, keepdims=True)
print(f"\nnumpy against quenlor-specgram: {v.size} values, {np.mean(v == w) * 100:.1f} % equal, "
      f"largest difference {rel.max():.1e} of the row's largest power")
PY
if [ "${1:-}" = "--smoke" ]; then
    echo "(smoke run: each command ran once on a small recording; the figures mean nothing)"
fi
