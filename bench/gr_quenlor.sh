#!/usr/bin/env bash
# Samples per second through gr-quenlor's power_spectrum block in a flowgraph (a
# file source of 1 GiB of Gaussian noise from the page cache, into a null
# sink), beside GNU Radio's own chain for the same job (stream_to_vector,
# fft_vcc of 256 on FFTW, complex_to_mag_squared of 256): bench/gr_quenlor_flow.py.
# Each with GNU Radio's default buffers and with the file source's output
# buffer at 65536 samples, and beside the floor: the file source straight
# into a null sink, what moving the samples alone costs. Whole processes, interleaved (bench/interleave.c:
# every round runs each flowgraph once, in a shuffled order), on the first
# four CPUs of this shell's affinity set (bench/affinity.sh): a flowgraph
# runs a thread per block.
# Usage: bench/gr_quenlor.sh [--smoke]   (--smoke: 16 MiB, two rounds; no figures)
# ROUNDS (default 15): timed rounds of the full run.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
size=1073741824
rounds=${ROUNDS:-15}
warmup=2
smoke=0
python=/usr/bin/python3

# build: gr-quenlor's Python module (the release preset with the GNU Radio
# blocks) and the interleaved timer.
build() {
    bench_build release "$build" -DQUENLOR_GNURADIO=ON -- quenlor_python
    bench_interleave "$work"
}

# run_rounds CPUS: the interleaved runs, rows into rows.tsv; each flowgraph
# appends its own run time to runs.log.
run_rounds() {
    local cpus=$1 t=$'\t' flow=$root/bench/gr_quenlor_flow.py name buffer
    for name in quenlor gnuradio floor; do
        for buffer in 0 65536; do
            echo "$name $buffer${t}$work${t}$name.out${t}$python${t}$flow${t}$name${t}$buffer${t}noise.r1${t}runs.log"
        done
    done > "$work/commands.tsv"
    PYTHONPATH=$build/gr-quenlor/python-test taskset -c "$cpus" \
        "$work/interleave" -r "$rounds" -w "$warmup" -s "$RANDOM" "$work/commands.tsv" > "$work/rows.tsv"
}

# check_outputs: both flowgraphs' spectra of the first 16 MiB. GNU Radio's
# transform has the negative exponent and keeps the means: its bin k is
# quenlor's bin 256 - k, and bin 0 differs; the rest agrees to its rounding.
check_outputs() {
    head -c 16777216 "$work/noise.r1" > "$work/head.r1"
    local name
    for name in quenlor gnuradio; do
        PYTHONPATH=$build/gr-quenlor/python-test "$python" "$root/bench/gr_quenlor_flow.py" "$name" \
            0 "$work/head.r1" "$work/check.log" "$work/$name.spectra"
    done
    "$python" - "$work/quenlor.spectra" "$work/gnuradio.spectra" <<'PY'
import sys
import numpy as np
a = np.fromfile(sys.argv[1], "<f4").reshape(-1, 256)
b = np.fromfile(sys.argv[2], "<f4").reshape(-1, 256)
assert a.shape == b.shape, (a.shape, b.shape)
mirrored = np.concatenate([b[:, :1], b[:, :0:-1]], axis=1)
worst = (np.abs(a[:, 1:] - mirrored[:, 1:]).max(axis=1) / a.max(axis=1)).max()
print(f"spectra of the first 16 MiB ({len(a)} blocks): GNU Radio's chain within {worst:.1e} of each "
      f"block's largest power of quenlor.power_spectrum's (bins 1 to 255)")
PY
}

# report: per flowgraph, the median of its own run time (from start to the
# end of the stream) and of the whole process, samples per second, and each
# round's throughput over that of GNU Radio's chain with the same buffers
# (median and range).
report() {
    "$python" - "$work/rows.tsv" "$work/runs.log" "$size" "$rounds" <<'PY'
import collections, statistics, sys
rows, runs, size, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
names = {"quenlor": "quenlor.power_spectrum", "gnuradio": "GNU Radio's chain", "floor": "floor: source into null sink"}
buffers = {"0": "default buffers", "65536": "source buffer 65536"}
run = collections.defaultdict(list)
for line in open(runs).read().splitlines():
    name, buffer, seconds = line.split()
    run[(name, buffer)].append(float(seconds))
run = {k: s[-rounds:] for k, s in run.items()}   # the timed rounds, after the warm-up
proc = collections.defaultdict(list)
for line in open(rows).read().splitlines()[1:]:
    _, command, ns, _ = line.split("\t")
    proc[tuple(command.split())].append(int(ns) / 1e9)
samples = size / 8
print("| flowgraph | buffers | run, median (s) | Msamples/s | process, median (s) | throughput / GNU Radio's chain's: median | range over rounds |")
print("|---|---|---|---|---|---|---|")
for key in sorted(run, key=lambda k: (k[1], statistics.median(run[k]))):
    name, buffer = key
    med = statistics.median(run[key])
    ratios = [p / q for p, q in zip(run[("gnuradio", buffer)], run[key])]
    print(f"| {names[name]} | {buffers[buffer]} | {med:.3f} | {samples / 1e6 / med:.0f} | "
          f"{statistics.median(proc[key]):.3f} | {statistics.median(ratios):.2f} | "
          f"{min(ratios):.2f} to {max(ratios):.2f} |")
PY
}

main() {
    cd "$root"
    # shellcheck source=bench/common.sh
    . bench/common.sh
    bench_smoke_args "bench/gr_quenlor.sh [--smoke]" "$@"
    need_packages g++ cmake make gnuradio-dev pybind11-dev python3-numpy
    build=$root/build/bench-gr
    mkdir -p "$build"
    bench_scratch "$build" work
    build
    bench_noise "$work" "$size"
    local cpus
    cpus=$(first_own_cpus 4)
    bench_noise_rounds "CPUs $cpus" run_rounds "$cpus"
    echo
    report
    echo
    check_outputs
    if [ $smoke = 1 ]; then
        echo "(smoke run: a small recording, two rounds; the figures mean nothing)"
    fi
}

main "$@"
