#!/usr/bin/env bash
# Threads of quenlor-specgram: a 2 GiB recording read from the page cache
# with -j 1, 2, 4, 8 and with every CPU of this shell's affinity set, and a
# pipe at one thread and at all of them, and beside each -j N of 2 and more
# N one-thread processes at once over N equal parts of the recording (-s,
# -d), the work -j N splits among its threads. The runs are interleaved
# (bench/interleave.c: every round runs every command once, in a shuffled
# order), and every output is checked to be the same bytes as -j 1's.
# Runs are not pinned to CPUs: -j N uses N threads anywhere in the caller's
# affinity set, which they inherit (on a shared machine any one CPU may be
# busy with another's work). With --pin, -j N runs on the last N CPUs of the
# set instead.
# Usage: bench/quenlor_specgram_threads.sh [--smoke] [--pin] [ROUNDS]
#   --smoke: 32 MiB, one round, for CI (the figures mean nothing); ROUNDS: default 7.
#   With QUENLOR_SPECGRAM_BASELINE=PROGRAM, another build of quenlor-specgram
#   (an earlier commit's, say) runs beside them on one CPU, without -j.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
size=2147483648
rounds=7
smoke=0
pin=0

build_tools() {
    build=$root/build/bench-specgram-threads
    bench_build release "$build" -- quenlor-specgram mkrec
    sg=$build/quenlor-specgram/quenlor-specgram
    bench_interleave "$work"
}

# cmd NAME OUT PROGRAM ARG...: one line of interleave's command file, run in
# $work.
cmd() {
    bench_cmd "$work/commands.tsv" "$1" "$work" "${@:2}"
}

# How to run a command on N threads' worth of CPUs: unpinned, or on the
# last N CPUs of the set (comma-separated) with --pin.
on_cpus() {
    if [ "$pin" = 1 ]; then
        printf '%s\n' "$taskset" -c "$(tail -n "$1" "$work/cpus" | paste -sd, -)"
    fi
}

write_commands() {
    local n all pinning
    taskset=$(command -v taskset)
    all=$(wc -l < "$work/cpus")
    : > "$work/commands.tsv"
    counts=()
    for n in 1 2 4 8; do
        [ "$n" -le "$all" ] && counts+=("$n")
    done
    [ "$all" -gt 8 ] && counts+=("$all")
    for n in "${counts[@]}"; do
        mapfile -t pinning < <(on_cpus "$n")
        cmd "file -j $n" "file.$n.txt" "${pinning[@]}" "$sg" -j "$n" big.r1
    done
    # N one-thread processes at once over N equal parts of the recording
    # (-s and -d in whole blocks; the last part takes the rest), for -j N to
    # be held against.
    local blocks part k start script
    blocks=$((size / 2048))
    for n in "${counts[@]}"; do
        [ "$n" -ge 2 ] || continue
        part=$((blocks / n))
        script=""
        for ((k = 0; k < n; k++)); do
            start=$((k * part * 8))
            script+="'$sg' -j 1 -s $((start / 1000)).$(printf %03d $((start % 1000)))"
            if [ "$k" -lt $((n - 1)) ]; then
                script+=" -d $((part * 8 / 1000)).$(printf %03d $((part * 8 % 1000)))"
            fi
            script+=" big.r1 > /dev/null & "
        done
        script+="wait"
        mapfile -t pinning < <(on_cpus "$n")
        cmd "parts -j $n" /dev/null "${pinning[@]}" /bin/sh -c "$script"
    done
    if [ -n "${QUENLOR_SPECGRAM_BASELINE:-}" ]; then
        mapfile -t pinning < <(on_cpus 1)
        cmd "baseline -j 1" "baseline.txt" "${pinning[@]}" "$QUENLOR_SPECGRAM_BASELINE" big.r1
    fi
    # A pipe: cat on the same CPUs as the program.
    for n in 1 "$all"; do
        mapfile -t pinning < <(on_cpus "$n")
        cmd "pipe -j $n" "pipe.$n.txt" "${pinning[@]}" /bin/sh -c \
            "cat big.r1 | '$sg' -j $n /dev/stdin"
    done
}

# The outputs of every -j must be byte for byte the same.
check_outputs() {
    local f
    for f in "$work"/file.*.txt; do
        cmp -s "$f" "$work/file.1.txt" || { echo "$f differs from -j 1's output" >&2; exit 1; }
    done
    for f in "$work"/pipe.*.txt; do
        cmp -s "$f" "$work/pipe.1.txt" || { echo "$f differs from -j 1's output" >&2; exit 1; }
    done
}

# One table row a command: best and median wall time, MB/s of the median,
# the speed-up over one thread and its ratio to the thread count.
report() {
    awk -F'\t' -v size="$size" '
        NR > 1 { t[$2] = t[$2] " " $3 / 1e9; if ($4 > rss[$2]) rss[$2] = $4; if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 } }
        function median(s,    a, k, i, j, x) {
            k = split(substr(s, 2), a, " ")
            for (i = 2; i <= k; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
            best = a[1]
            return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
        }
        END {
            print "| command | threads (CPUs) | best (s) | median (s) | MB/s (median) | speed-up | speed-up / threads | max RSS (MB) |"
            print "|---|---|---|---|---|---|---|---|"
            for (i = 1; i <= n; i++) { m[order[i]] = median(t[order[i]]); b[order[i]] = best }
            for (i = 1; i <= n; i++) {
                name = order[i]; split(name, w, " "); kind = w[1]; j = w[3]
                one = m[(kind == "baseline" || kind == "parts" ? "file" : kind) " -j 1"]
                printf "| %s | %d | %.3f | %.3f | %.0f | %.2f | %.2f | %.1f |\n", kind, j, b[name], m[name],
                       size / 1e6 / m[name], one / m[name], one / m[name] / j, rss[name] / 1024
            }
            print ""
            print "| N | -j N (s) | N processes over N parts (s) | their time over -j N'"'"'s |"
            print "|---|---|---|---|"
            for (i = 1; i <= n; i++) {
                name = order[i]; split(name, w, " ")
                if (w[1] == "parts")
                    printf "| %d | %.3f | %.3f | %.2f |\n", w[3], m["file -j " w[3]], m[name], m[name] / m["file -j " w[3]]
            }
        }' "$work/rows"
}

main() {
    if [ "${1:-}" = "--smoke" ]; then
        smoke=1 size=33554432 rounds=1
        shift
    fi
    if [ "${1:-}" = "--pin" ]; then
        pin=1
        shift
    fi
    [ $# -gt 0 ] && rounds=$1
    # shellcheck source=bench/common.sh
    . "$root/bench/common.sh"
    need_packages g++ cmake make util-linux
    bench_scratch "${TMPDIR:-/tmp}" specgram-threads
    own_cpus > "$work/cpus"
    build_tools
    # The demo recording over and over, read from the page cache.
    bench_demo_repeated "$build/demo/mkrec" "$size" "$work"
    write_commands
    local load_before
    load_before=$(cut -d' ' -f1-3 /proc/loadavg)
    "$work/interleave" -r "$rounds" -w 1 -s "$RANDOM" "$work/commands.tsv" > "$work/rows"
    check_outputs
    echo "recording: $size bytes ($((size / 2048)) blocks), $rounds interleaved rounds after one warm-up;"
    echo "CPUs of this shell: $(paste -sd, - < "$work/cpus") ($([ "$pin" = 1 ] && echo "-j N on the last N" || echo unpinned));" \
        "load before: $load_before"
    echo
    report
    echo
    echo "every -j gave the same bytes (files and pipes); load after: $(cut -d' ' -f1-3 /proc/loadavg)"
    if [ $smoke = 1 ]; then
        echo "(smoke run: one round on a small recording; the figures mean nothing)"
    fi
}

main "$@"
