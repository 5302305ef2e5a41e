#!/usr/bin/env bash
# Throughput of quenlor-batch across machines: COUNT recordings (204,800
# bytes each, mkrec) at -j JOBS four ways, into a fresh output directory each
# time: on this machine alone; with -S to an sshd of the benchmark's own on
# this same machine (batch/tests/own_sshd.sh), whose recordings go over ssh;
# with -S : -S that host (this machine and the other); and with --shared -S
# that host (nothing transferred). The rounds are interleaved: each runs
# every way once, in a fresh shuffled order, whole processes timed from start
# to exit. Every way's files are compared with the local run's, byte for
# byte. Prints recordings per second (median and range over the rounds), each
# way's throughput over the local run's (the median and range of the ratio
# within each round), and the ssh calls per recording, counted by an ssh that
# notes each call.
# Usage: bench/batch_remote.sh [--smoke] [BUILDDIR] [COUNT] [ROUNDS] [JOBS]
#        (defaults: build/bench-batch 2000 5 2; --smoke: 40 recordings, one
#        round, the figures meaning nothing)
set -euo pipefail

usage() {
    echo "usage: bench/batch_remote.sh [--smoke] [BUILDDIR] [COUNT] [ROUNDS] [JOBS]"
}

build_tools() {
    # shellcheck source=bench/common.sh
    . bench/common.sh
    need_packages g++ cmake make parallel rsync openssh-server openssh-client bc
    bench_batch_tools "$build"
}

# One run of a way into a fresh OUTDIR: its time in ns, its ssh calls.
timed() {
    local way=$1 out=$work/out-$1 start end
    local args=()
    case $way in
        local) ;;
        remote) args=(-S "$host") ;;
        both) args=(-S : -S "$host") ;;
        shared) args=(--shared -S "$host") ;;
    esac
    rm -rf "$out"
    : > "$work/ssh.log"
    start=$(date +%s%N)
    "$batch" -j "$jobs" "${args[@]}" -o "$out" "$work"/recs/*.r1 > "$work/summary" 2> "$work/err" ||
        { cat "$work/err" >&2; echo "bench/batch_remote.sh: the $way batch failed" >&2; exit 1; }
    end=$(date +%s%N)
    grep -qx "$count recordings, $count analysed, 0 with warnings, 0 failed" "$work/summary" ||
        { cat "$work/summary" >&2; exit 1; }
    if [ "$way" != local ]; then
        diff -rq -x joblog -x manifest -x journal "$work/out-local" "$out" >&2 ||
            { echo "bench/batch_remote.sh: the $way batch's files differ from the local run's" >&2; exit 1; }
    fi
    echo "$((end - start)) $(wc -l < "$work/ssh.log")"
}

main() {
    local smoke=0
    if [ "${1:-}" = --smoke ]; then
        smoke=1
        shift
    fi
    [ $# -le 4 ] || { usage >&2; exit 1; }
    cd "$(dirname "$0")/.."
    build=${1:-build/bench-batch}
    count=${2:-2000}
    rounds=${3:-5}
    jobs=${4:-2}
    if [ "$smoke" -eq 1 ]; then
        count=40
        rounds=1
    fi
    if ! [[ $count =~ ^[1-9][0-9]{0,5}$ && $rounds =~ ^[1-9][0-9]{0,2}$ && $jobs =~ ^[1-9][0-9]{0,2}$ ]]; then
        usage >&2
        exit 1
    fi
    build_tools
    # shellcheck source=batch/tests/own_sshd.sh
    . batch/tests/own_sshd.sh
    work=$(mktemp -d "$build/remote-bench.XXXXXX")
    trap 'stop_sshd; rm -rf "$work"' EXIT
    local status=0
    start_sshd "$work" || status=$?
    # A benchmark that cannot measure fails, the smoke run too.
    [ "$status" -eq 0 ] || { echo "bench/batch_remote.sh: no sshd of its own could be started" >&2; exit 1; }
    # An ssh that notes its calls.
    mkdir "$work/bin"
    printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> %q\nexec ssh "$@"\n' "$work/ssh.log" > "$work/bin/ssh"
    chmod +x "$work/bin/ssh"
    # shellcheck disable=SC2154 # ssh_cmd and user are start_sshd's
    host="$work/bin/ssh ${ssh_cmd#ssh } $user@127.0.0.1"

    bench_recordings "$build/demo/mkrec" "$work/recs" "$count"
    # The local run first, as the reference of the others' files.
    timed local > /dev/null

    local ways=(local remote both shared) w r t calls
    declare -A times=() ssh_calls=()
    for ((r = 0; r < rounds; r++)); do
        while IFS= read -r w; do
            timed "$w" > "$work/time"
            read -r t calls < "$work/time"
            times[$w]+="$t "
            ssh_calls[$w]+="$calls "
        done < <(printf '%s\n' "${ways[@]}" | shuf)
    done

    echo "$count recordings of 204,800 bytes at -j $jobs, an sshd on this machine, CPUs $(taskset -pc $$ | sed 's/.*: //'), $rounds interleaved rounds"
    printf '| %-34s | %-22s | %-22s | %-20s |\n' way "recordings per second" "over the local run" "ssh calls per recording"
    local ls xs ratio rate per c
    read -r -a ls <<< "${times[local]}"
    for w in "${ways[@]}"; do
        read -r -a xs <<< "${times[$w]}"
        rate=$(for t in "${xs[@]}"; do echo "$count * 1000000000 / $t" | bc -l; done | bench_summary "%.0f")
        ratio=$(for ((r = 0; r < rounds; r++)); do echo "${ls[r]} / ${xs[r]}" | bc -l; done | bench_summary "%.2f")
        per=$(for c in ${ssh_calls[$w]}; do echo "$c / $count" | bc -l; done | bench_summary "%.3f")
        case $w in
            local) label="this machine (-S : alone)" ;;
            remote) label="-S HOST" ;;
            both) label="-S : -S HOST" ;;
            shared) label="--shared -S HOST" ;;
        esac
        printf '| %-34s | %-22s | %-22s | %-20s |\n' "$label" "$rate /s" "$ratio" "$per"
    done
    [ "$smoke" -eq 0 ] || echo "(smoke run: one round of $count recordings; the figures mean nothing)"
}

main "$@"
