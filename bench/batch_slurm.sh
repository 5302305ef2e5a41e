#!/usr/bin/env bash
# Throughput of quenlor-batch through Slurm: COUNT recordings (204,800 bytes
# each, mkrec) analysed on this machine (quenlor-batch -o OUT) and as a job
# array on a one-node Slurm cluster of the benchmark's own with the same
# CPUs (quenlor-batch --slurm --wait -o OUT: submission, the tasks, the
# final job that writes the summary and the wait for it, all timed as one
# process), into a fresh output directory each time. The cluster is the
# tests' (batch/tests/slurm/slurm_cluster.sh), its node as many CPUs as this
# shell's affinity set; it runs twice: with Slurm's default scheduler (a job
# waits for the next scheduling pass, about 3 s) and with
# SchedulerParameters=batch_sched_delay=0 (jobs start as submitted). The
# rounds are interleaved: each runs both ways once, shuffled, and the ratio
# of the two is taken within each round. Every Slurm run's files are
# compared with the local run's, byte for byte. Then, for the overhead a task
# adds, batches of one recording a task at 1 and at CPUS tasks: the Slurm
# run's time beyond the local run's, and its growth per task.
# Prints recordings per second and the ratios (median and range over the
# rounds).
# Usage: bench/batch_slurm.sh [--smoke] [BUILDDIR] [COUNT] [ROUNDS]
#        (defaults: build/bench-batch 2000 5; --smoke: 40 recordings, one
#        round, the default scheduler alone, the figures meaning nothing)
set -euo pipefail

usage() {
    echo "usage: bench/batch_slurm.sh [--smoke] [BUILDDIR] [COUNT] [ROUNDS]"
}

build_tools() {
    # shellcheck source=bench/common.sh
    . bench/common.sh
    need_packages g++ cmake make parallel bc slurm-wlm munge
    bench_batch_tools "$build"
}

# One run of a way over the recordings of DIR into a fresh OUTDIR: its time
# in ns.
timed() {
    local way=$1 dir=$2 n=$3 out=$work/out-$1 start end args=()
    shift 3
    [ "$way" = local ] || args=(--slurm --wait)
    rm -rf "$out"
    start=$(date +%s%N)
    "$batch" "${args[@]}" "$@" -o "$out" "$dir"/*.r1 > "$work/summary" 2> "$work/err" ||
        { cat "$work/err" >&2; echo "bench/batch_slurm.sh: the $way batch failed" >&2; exit 1; }
    end=$(date +%s%N)
    local recs="$n recordings"
    [ "$n" -ne 1 ] || recs="1 recording"
    grep -qx "$recs, $n analysed, 0 with warnings, 0 failed" "$work/summary" ||
        { cat "$work/summary" "$work/err" >&2; exit 1; }
    if [ "$way" != local ]; then
        diff -rq -x joblog -x journal "$work/out-local" "$out" >&2 ||
            { echo "bench/batch_slurm.sh: the Slurm batch's files differ from the local run's" >&2; exit 1; }
    fi
    echo "$((end - start))"
}

# The median of numbers, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# rounds DIR N [ARGS...]: ROUNDS interleaved rounds of both ways; their
# times in ns in times_local and times_slurm, "t t t ...".
rounds() {
    local dir=$1 n=$2 r w
    shift 2
    times_local=
    times_slurm=
    timed local "$dir" "$n" "$@" > /dev/null
    for ((r = 0; r < rounds; r++)); do
        while IFS= read -r w; do
            if [ "$w" = local ]; then
                times_local+="$(timed local "$dir" "$n" "$@") "
            else
                times_slurm+="$(timed slurm "$dir" "$n" "$@") "
            fi
        done < <(printf '%s\n' local slurm | shuf)
    done
}

# measure LABEL: both ways over the COUNT recordings, and the overhead of a
# task, on the cluster that runs now: a line each in $work/rates and
# $work/overheads.
measure() {
    local label=$1 ls xs r rate_l rate_s ratio t1 tc per=-
    rounds "$work/recs" "$count"
    read -r -a ls <<< "$times_local"
    read -r -a xs <<< "$times_slurm"
    rate_l=$(for t in "${ls[@]}"; do echo "$count * 1000000000 / $t" | bc -l; done | bench_summary "%.0f")
    rate_s=$(for t in "${xs[@]}"; do echo "$count * 1000000000 / $t" | bc -l; done | bench_summary "%.0f")
    ratio=$(for ((r = 0; r < rounds; r++)); do echo "${ls[r]} / ${xs[r]}" | bc -l; done | bench_summary "%.2f")
    printf '| %-44s | %-16s | %-16s | %-18s |\n' "$label" "$rate_l /s" "$rate_s /s" "$ratio" >> "$work/rates"
    # One recording a task: what Slurm and the batch add beyond the runs.
    rounds "$work/one" 1 -j 1
    t1=$(extra | median)
    rounds "$work/each" "$cpus" -j "$cpus"
    tc=$(extra | median)
    [ "$cpus" -le 1 ] || per=$(printf '%.0f ms' "$(echo "($tc - $t1) / ($cpus - 1) / 1000000" | bc -l)")
    printf '| %-44s | %-14s | %-14s | %-16s |\n' "$label" "$(printf '%.2f s' "$(echo "$t1 / 1000000000" | bc -l)")" \
        "$(printf '%.2f s' "$(echo "$tc / 1000000000" | bc -l)")" "$per" >> "$work/overheads"
}

# The Slurm runs' time beyond the local runs' of the same rounds, in ns.
extra() {
    local ls xs r
    read -r -a ls <<< "$times_local"
    read -r -a xs <<< "$times_slurm"
    for ((r = 0; r < rounds; r++)); do
        echo "$((xs[r] - ls[r]))"
    done
}

main() {
    local smoke=0
    if [ "${1:-}" = --smoke ]; then
        smoke=1
        shift
    fi
    [ $# -le 3 ] || { usage >&2; exit 1; }
    cd "$(dirname "$0")/.."
    build=${1:-build/bench-batch}
    count=${2:-2000}
    rounds=${3:-5}
    if [ "$smoke" -eq 1 ]; then
        count=40
        rounds=1
    fi
    if ! [[ $count =~ ^[1-9][0-9]{0,5}$ && $rounds =~ ^[1-9][0-9]{0,2}$ ]]; then
        usage >&2
        exit 1
    fi
    build_tools
    # shellcheck source=batch/tests/slurm/slurm_cluster.sh
    . batch/tests/slurm/slurm_cluster.sh
    work=$(mktemp -d "$build/slurm-bench.XXXXXX")
    trap 'slurm_cluster_stop; rm -rf "$work"' EXIT
    cpus=$(nproc)
    bench_recordings "$build/demo/mkrec" "$work/recs" "$count"
    bench_recordings "$build/demo/mkrec" "$work/one" 1
    bench_recordings "$build/demo/mkrec" "$work/each" "$cpus"

    local configs=("Slurm's default scheduler") c status
    [ "$smoke" -eq 1 ] || configs+=("SchedulerParameters=batch_sched_delay=0")
    : > "$work/rates"
    : > "$work/overheads"
    for c in "${configs[@]}"; do
        status=0
        if [ "$c" = "Slurm's default scheduler" ]; then
            slurm_cluster_start "$cpus" > "$work/start" 2>&1 || status=$?
        else
            slurm_cluster_start "$cpus" "$c" > "$work/start" 2>&1 || status=$?
        fi
        # A benchmark that cannot measure fails, the smoke run too.
        [ "$status" -eq 0 ] ||
            { cat "$work/start" >&2; echo "bench/batch_slurm.sh: no Slurm cluster of its own could be started" >&2; exit 1; }
        measure "$c"
        slurm_cluster_stop
    done

    echo "$count recordings of 204,800 bytes, a one-node Slurm cluster of $cpus CPUs on this machine, CPUs $(taskset -pc $$ | sed 's/.*: //'); $rounds interleaved rounds"
    printf '| %-44s | %-16s | %-16s | %-18s |\n' cluster "this machine" "--slurm --wait" "over this machine"
    cat "$work/rates"
    echo
    echo "What Slurm adds beyond the runs (the Slurm batch's time less the local batch's, median), one recording a task:"
    printf '| %-44s | %-14s | %-14s | %-16s |\n' cluster "1 task" "$cpus tasks" "each task more"
    cat "$work/overheads"
    [ "$smoke" -eq 0 ] || echo "(smoke run: one round of $count recordings; the figures mean nothing)"
}

main "$@"
