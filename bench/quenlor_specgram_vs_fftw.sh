#!/usr/bin/env bash
# One thread of quenlor-specgram (the default build, one without the AVX-512
# schedules and an SSE2 one) and of its per-block step (bench/quenlor_specgram_many.cpp:
# read, the means removed, the transform, the powers, row sums in double) with
# block_spectra on 16 blocks a call and with subdc, four1 and do_power block by block, beside a spectrogram program built on
# FFTW (bench/quenlor_specgram_fftw.c), on 1 GiB of Gaussian noise read from the
# page cache. Whole processes, interleaved (bench/interleave.c: every round
# runs every command once, in a shuffled order), all on one CPU of this
# shell's affinity set (bench/affinity.sh), the least busy one over a second.
# Usage: bench/quenlor_specgram_vs_fftw.sh [--smoke]   (--smoke: 16 MiB, two rounds; no figures)
# ROUNDS (default 15): timed rounds of the full run; SIZE (default 1 GiB):
# bytes of noise, a whole number of blocks.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
size=${SIZE:-1073741824}
rounds=${ROUNDS:-15}
warmup=2
smoke=0

# build: the driver and quenlor-specgram (Release), quenlor-specgram again
# without the AVX-512 schedules (what a processor with AVX2 but not AVX-512
# runs) and with SSE2 alone, and the C programs, the FFTW peer at -O3
# -march=native.
build() {
    local build=$root/build/bench-fftw
    bench_build bench "$build" -- quenlor_specgram_many quenlor-specgram
    cp "$build/bench/quenlor_specgram_many" "$work/"
    cp "$build/quenlor-specgram/quenlor-specgram" "$work/specgram"
    local kind opts
    for kind in avx2 sse2; do
        opts=-DQUENLOR_AVX512=OFF
        [ $kind = sse2 ] && opts=-DQUENLOR_SIMD=sse2
        bench_build release "$build-$kind" "$opts" -- quenlor-specgram
        cp "$build-$kind/quenlor-specgram/quenlor-specgram" "$work/specgram-$kind"
    done
    cc -O3 -march=native -Wall -Wextra -o "$work/quenlor_specgram_fftw" "$root/bench/quenlor_specgram_fftw.c" -lfftw3f -lm
    cc -O3 -march=native -Wall -Wextra -DPLAN=FFTW_MEASURE -o "$work/quenlor_specgram_fftw_measure" \
        "$root/bench/quenlor_specgram_fftw.c" -lfftw3f -lm
    bench_interleave "$work"
}

# idlest_cpu: of the shell's CPUs, the one with the most idle time over a second.
idlest_cpu() {
    local allowed before after
    allowed=$(own_cpus | tr '\n' ' ')
    before=$(grep '^cpu[0-9]' /proc/stat)
    sleep 1
    after=$(grep '^cpu[0-9]' /proc/stat)
    paste <(echo "$before") <(echo "$after") | awk -v allowed="$allowed" '
        BEGIN { n = split(allowed, a, " "); for (i = 1; i <= n; i++) ok["cpu" a[i]] = 1 }
        ok[$1] { idle = $16 - $5; if (best == "" || idle > most) { best = substr($1, 4); most = idle } }
        END { print best }'
}

# run_rounds CPU: the interleaved runs, rows into rows.tsv.
run_rounds() {
    local cpu=$1 t=$'\t'
    {
        echo "FFTW (64 blocks a plan)${t}$work${t}fftw.out${t}$work/quenlor_specgram_fftw${t}noise.r1"
        echo "FFTW, FFTW_MEASURE plan${t}$work${t}measure.out${t}$work/quenlor_specgram_fftw_measure${t}noise.r1"
        echo "quenlor-specgram -j 1${t}$work${t}sg.out${t}$work/specgram${t}-j${t}1${t}noise.r1"
        echo "quenlor-specgram -j 1, AVX2 build${t}$work${t}sg-avx2.out${t}$work/specgram-avx2${t}-j${t}1${t}noise.r1"
        echo "quenlor-specgram -j 1, SSE2 build${t}$work${t}sg-sse2.out${t}$work/specgram-sse2${t}-j${t}1${t}noise.r1"
        echo "block_spectra (16 blocks a call)${t}$work${t}many.out${t}$work/quenlor_specgram_many${t}noise.r1"
        echo "subdc, four1 block by block${t}$work${t}plain.out${t}$work/quenlor_specgram_many${t}--plain${t}noise.r1"
    } > "$work/commands.tsv"
    taskset -c "$cpu" "$work/interleave" -r "$rounds" -w "$warmup" -s "$RANDOM" "$work/commands.tsv" \
        > "$work/rows.tsv"
}

# check_outputs: the two transforms' matrices byte for byte, and FFTW's
# beside them (not exact: its own arithmetic).
check_outputs() {
    cmp -s "$work/sg.out" "$work/sg-avx2.out" && cmp -s "$work/sg.out" "$work/sg-sse2.out" ||
        { echo "quenlor_specgram_vs_fftw: the three builds of quenlor-specgram wrote different matrices" >&2; exit 1; }
    cmp -s "$work/many.out" "$work/plain.out" ||
        { echo "quenlor_specgram_vs_fftw: the many-block and block-by-block runs wrote different matrices" >&2; exit 1; }
    python3 - "$work/many.out" "$work/fftw.out" <<'PY'
import array, sys
a, b = array.array("f"), array.array("f")
a.frombytes(open(sys.argv[1], "rb").read())
b.frombytes(open(sys.argv[2], "rb").read())
assert len(a) == len(b) and len(a) % 256 == 0, (len(a), len(b))
worst = 0.0
for r in range(0, len(a), 256):
    top = max(a[r:r + 256])
    worst = max(worst, max(abs(x - y) for x, y in zip(a[r:r + 256], b[r:r + 256])) / top)
print(f"matrices: the many-block and block-by-block runs' the same bytes ({len(a) // 256} rows); "
      f"FFTW's within {worst:.1e} of each row's largest mean power")
PY
}

# peer_plans: the codelets of the peer's two plans, whose names end in the
# instruction set they run (avx: 256-bit registers; avx512 where the FFTW
# library was built with it).
peer_plans() {
    local plan codelets
    for plan in ESTIMATE MEASURE; do
        local program=$work/quenlor_specgram_fftw
        [ $plan = MEASURE ] && program=$work/quenlor_specgram_fftw_measure
        codelets=$("$program" --plan | grep -o '"[^"]*"' | tr -d '"' | sort -u | tr '\n' ' ')
        echo "FFTW's FFTW_$plan plan runs the codelets: ${codelets% }"
    done
}

# report: median time and throughput per command, and each round's
# throughput over that of the FFTW program with its FFTW_ESTIMATE plan, the
# faster of its two builds here (median and range over the rounds).
report() {
    python3 - "$work/rows.tsv" "$size" <<'PY'
import collections, statistics, sys
rows, size = sys.argv[1], int(sys.argv[2])
t = collections.defaultdict(dict)
order = []
for line in open(rows).read().splitlines()[1:]:
    r, name, ns, _ = line.split("\t")
    t[name][int(r)] = int(ns) / 1e9
    if name not in order:
        order.append(name)
peer = "FFTW (64 blocks a plan)"
print("| command | median (s) | MB/s | throughput / FFTW's: median | range over rounds |")
print("|---|---|---|---|---|")
for name in sorted(order, key=lambda n: statistics.median(t[n].values())):
    med = statistics.median(t[name].values())
    ratios = [t[peer][r] / t[name][r] for r in t[name]]
    print(f"| {name} | {med:.3f} | {size / 1e6 / med:.0f} | {statistics.median(ratios):.2f} | "
          f"{min(ratios):.2f} to {max(ratios):.2f} |")
PY
}

main() {
    cd "$root"
    # shellcheck source=bench/common.sh
    . bench/common.sh
    bench_smoke_args "bench/quenlor_specgram_vs_fftw.sh [--smoke]" "$@"
    [[ $size =~ ^[1-9][0-9]{0,11}$ ]] && [ $((size % 2048)) = 0 ] ||
        { echo "quenlor_specgram_vs_fftw: SIZE must be a whole number of 2048-byte blocks" >&2; exit 1; }
    need_packages g++ cmake make libbenchmark-dev libfftw3-dev python3
    bench_scratch "${TMPDIR:-/tmp}" specgram-fftw
    build
    bench_noise "$work" "$size"
    local cpu
    cpu=$(idlest_cpu)
    bench_noise_rounds "CPU $cpu" run_rounds "$cpu"
    echo
    report
    echo
    peer_plans
    check_outputs
    if [ $smoke = 1 ]; then
        echo "(smoke run: a small recording, two rounds; the figures mean nothing)"
    fi
}

main "$@"
