#!/usr/bin/env bash
# The Python module's speed and memory, with bench/python_module.py:
# - a 1 GiB spectrogram (the demo recording over and over, from the page
#   cache) through quenlor.spectrogram beside quenlor-specgram, on one
#   thread and on every CPU of this shell's affinity set; the module's call
#   alone (timed inside its process) and its whole process (interpreter
#   start and imports included); beside them what a Python user would
#   write instead: the numpy.fft script bench/quenlor_specgram_numpy.py
#   (one thread: numpy's FFT has no threads) and scipy.signal.stft
#   (bench/python_specgram_scipy.py) on one worker and on all. Whole
#   processes interleaved (bench/interleave.c: every round runs every
#   command once, shuffled), each with its peak resident size, and that of
#   an interpreter that only imports the module;
# - one recording's 100 block spectra through quenlor.block_spectra, call
#   included, beside the C++ routines it calls (bench/python_spectra.cpp),
#   from a path and from memory, in rounds of all four in a shuffled order.
# Usage: bench/python_module.sh [--smoke] [ROUNDS]
#   --smoke: 16 MiB and one round each, for CI (the figures mean nothing);
#   ROUNDS: rounds of the fast commands (default 7; the numpy and scipy
#   peers, a minute or more each at 1 GiB, run 3).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
size=1073741824
rounds=7
slow_rounds=3
calls=2000
smoke=0

# The release preset with the Python module, and the C++ peer.
build_tools() {
    build=$root/build/bench-python
    bench_build release "$build" -DQUENLOR_PYTHON=ON -- quenlor-specgram mkrec quenlor_pypackage
    [ -d "$build/python/quenlor" ] || { echo "python_module.sh: the Python module was not built (see $build/CMakeCache.txt)" >&2; exit 1; }
    sg=$build/quenlor-specgram/quenlor-specgram
    bench_interleave "$work"
    # The C++ peer, with the flags and libraries of the module's build.
    g++ -std=c++17 -O2 -Wall -Wextra -ffp-contract=off -fno-math-errno -I"$root/quenlor" -I"$root/quenlor-specgram" \
        -o "$work/python_spectra" "$root/bench/python_spectra.cpp" \
        "$build/quenlor-specgram/libspecgram_core.a" "$build/quenlor/libquenlor_core.a" -pthread
}

# cmd FILE NAME OUT PROGRAM ARG...: one line of an interleave command file
# in $work, run there.
cmd() {
    bench_cmd "$work/$1" "$2" "$work" "${@:3}"
}

write_commands() {
    local py=/usr/bin/python3 mod=$root/bench/python_module.py
    : > "$work/fast.tsv"
    : > "$work/slow.tsv"
    for f in fast.tsv slow.tsv; do
        cmd "$f" "quenlor-specgram -j 1" sg.1.txt "$sg" -j 1 big.r1
        cmd "$f" "quenlor-specgram -j $all" sg.all.txt "$sg" -j "$all" big.r1
    done
    cmd fast.tsv "module, 1 thread" module.1.txt "$py" "$mod" spectrogram big.r1 1 calls.log
    cmd fast.tsv "module, $all threads" module.all.txt "$py" "$mod" spectrogram big.r1 "$all" calls.log
    cmd fast.tsv "python3, import quenlor" import.txt "$py" "$mod" import
    cmd slow.tsv "numpy.fft script" numpy.txt "$py" "$root/bench/quenlor_specgram_numpy.py" big.r1
    cmd slow.tsv "scipy.signal.stft, 1 worker" scipy.1.txt "$py" "$root/bench/python_specgram_scipy.py" big.r1 1
    cmd slow.tsv "scipy.signal.stft, $all workers" scipy.all.txt "$py" "$root/bench/python_specgram_scipy.py" big.r1 "$all"
}

# The median of a list of numbers (" a b c"), for the awk programs below.
median_awk='
    function median(s,    a, k, i, j, x) {
        k = split(substr(s, 2), a, " ")
        for (i = 2; i <= k; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
        return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
    }'

# One table row a command: median wall time, its ratio to quenlor-specgram's
# median on as many threads in the same runs, MB/s, peak resident size.
report() {
    awk -F'\t' -v size="$size" -v all="$all" "$median_awk"'
        NR > 1 { t[$2] = t[$2] " " $3 / 1e9; if ($4 > rss[$2]) rss[$2] = $4; if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 } }
        END {
            print "| command | median (s) | / quenlor-specgram | MB/s | max RSS (MB) |"
            print "|---|---|---|---|---|"
            for (i = 1; i <= n; i++) m[order[i]] = median(t[order[i]])
            for (i = 1; i <= n; i++) {
                name = order[i]
                ref = m[name ~ ("(, | -j )" all "( |$)") ? "quenlor-specgram -j " all : "quenlor-specgram -j 1"]
                printf "| %s | %.3f | %.2f | %.0f | %.1f |\n", name, m[name], m[name] / ref, size / 1e6 / m[name], rss[name] / 1024
            }
        }' "$1"
}

# The module's call alone, from calls.log: median seconds at each count.
report_calls() {
    awk -v size="$size" "$median_awk"'
        { c[$1] = c[$1] " " $2 }
        END {
            for (n in c) printf "the call alone, %d thread%s: median %.3f s (%.0f MB/s)\n", n, n == 1 ? "" : "s", median(c[n]), size / 1e6 / median(c[n])
        }' "$work/calls.log" | sort -n -k4
}

# Block spectra: ROUNDS rounds of the four commands, shuffled; the median
# of their nanoseconds a call.
spectra_rounds() {
    local r c
    local cmds=("cxx path" "cxx memory" "py path" "py memory")
    : > "$work/spectra.rows"
    for ((r = 0; r < rounds; r++)); do
        for c in $(printf '%s\n' 0 1 2 3 | shuf); do
            set -- ${cmds[$c]}
            if [ "$1" = cxx ]; then
                echo "$1 $2 $("$work/python_spectra" "$2" "$work/demo.r1" "$calls" 5)" >> "$work/spectra.rows"
            else
                echo "$1 $2 $(/usr/bin/python3 "$root/bench/python_module.py" spectra "$2" "$work/demo.r1" "$calls" 5)" >> "$work/spectra.rows"
            fi
        done
    done
    awk "$median_awk"'
        { t[$1 " " $2] = t[$1 " " $2] " " $3 }
        END {
            print "| 100 block spectra | C++ routines (us) | quenlor.block_spectra (us) | module / C++ |"
            print "|---|---|---|---|"
            for (k = 1; k <= 2; k++) {
                kind = k == 1 ? "path" : "memory"
                cx = median(t["cxx " kind]); py = median(t["py " kind])
                printf "| from %s | %.1f | %.1f | %.2f |\n", kind == "path" ? "a path" : "memory (an array)", cx / 1000, py / 1000, py / cx
            }
        }' "$work/spectra.rows"
}

main() {
    if [ "${1:-}" = "--smoke" ]; then
        smoke=1 size=16777216 rounds=1 slow_rounds=1 calls=100
        shift
    fi
    [ $# -gt 0 ] && rounds=$1
    # shellcheck source=bench/common.sh
    . "$root/bench/common.sh"
    need_packages g++ cmake make pybind11-dev python3-pybind11 python3-dev python3-numpy python3-scipy util-linux
    mkdir -p "$root/build"
    bench_scratch "$root/build" python-bench
    all=$(own_cpus | wc -l)
    build_tools
    bench_demo_repeated "$build/demo/mkrec" "$size" "$work"
    write_commands
    export PYTHONPATH=$build/python
    local load_before
    load_before=$(cut -d' ' -f1-3 /proc/loadavg)
    "$work/interleave" -r "$rounds" -w 1 -s "$RANDOM" "$work/fast.tsv" > "$work/fast.rows"
    "$work/interleave" -r "$slow_rounds" -s "$RANDOM" "$work/slow.tsv" > "$work/slow.rows"
    echo "recording: $size bytes ($((size / 2048)) blocks); $all CPUs in this shell's set ($(own_cpus | paste -sd, -)), unpinned; load before: $load_before"
    echo
    echo "the module and quenlor-specgram, $rounds interleaved rounds after one warm-up:"
    echo
    report "$work/fast.rows"
    echo
    report_calls
    echo
    echo "the numpy and scipy peers beside quenlor-specgram, $slow_rounds interleaved rounds:"
    echo
    report "$work/slow.rows"
    echo
    spectra_rounds
    echo
    echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
    if [ $smoke = 1 ]; then
        echo "(smoke run: one round on a small recording; the figures mean nothing)"
    fi
}

main "$@"
