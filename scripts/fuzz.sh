#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 60) each, from the seed corpora
# in fuzz/corpus, and prints how many runs each target made. The targets run
# side by side, at most one per CPU of this shell's affinity set, and in turn
# where there are fewer CPUs than targets, so that each gets its SECONDS of a
# CPU. Needs clang with its fuzzer runtime: when a one-line -fsanitize=fuzzer
# program does not build, it says so and exits 0 (the corpora are then
# replayed by the test suite). A failed build of the targets, a target that
# finds a crash or one that reports no runs is a failure (status 1).
# --no-build runs the targets already built in build/fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() { echo "usage: $0 [--no-build] [SECONDS]" >&2; exit 1; }
build_them=1
if [ "${1:-}" = --no-build ]; then
    build_them=0
    shift
fi
[ $# -le 1 ] || usage
seconds=${1:-60}
[[ $seconds =~ ^[1-9][0-9]*$ ]] || usage
root=$PWD
build=$root/build/fuzz
mkdir -p "$build"

build_targets() {
    local probe=$build/probe
    printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
        >"$probe.cpp"
    if ! command -v clang++ >/dev/null 2>&1 ||
       ! clang++ -fsanitize=fuzzer "$probe.cpp" -o "$probe" >"$probe.log" 2>&1; then
        echo "fuzz: no clang fuzzer runtime here (clang++ -fsanitize=fuzzer cannot link; see $probe.log);" \
            "corpora are replayed by the tests instead"
        exit 0
    fi
    if ! cmake --preset fuzz >"$build.log" 2>&1 ||
       ! cmake --build --preset fuzz -j"${QUENLOR_JOBS:-$(nproc)}" >>"$build.log" 2>&1; then
        echo "fuzz: building the fuzz targets FAILED (log: $build.log):" >&2
        tail -30 "$build.log" >&2
        exit 1
    fi
}
[ "$build_them" -eq 0 ] || build_targets

targets=(tolvar quenlor dumps args format)
declare -A maxlen=([tolvar]=4096 [quenlor]=210000 [dumps]=20000 [args]=1024 [format]=8)
slots=$(nproc)
[ "$slots" -le ${#targets[@]} ] || slots=${#targets[@]}
echo "fuzz: ${#targets[@]} targets for ${seconds}s each, $slots at a time ($(nproc) CPUs in this shell's set)"

# start TARGET: the target in the background, its pid in running[pid].
declare -A running=()
start() {
    local t=$1 work=$build/corpus-$1
    mkdir -p "$work"
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="${maxlen[$t]}" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 "$work" "fuzz/corpus/$t" >"$build/$t.log" 2>&1 </dev/null &
    running[$!]=$t
}

# finish: waits for one running target to end and reports it.
status=0
finish() {
    local pid t runs ok=0
    wait -n -p pid "${!running[@]}" && ok=1 || true
    t=${running[$pid]}
    unset "running[$pid]"
    if [ "$ok" -eq 1 ]; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9][0-9]*\).*/\1/p' "$build/$t.log" | head -1)
        if [ -n "$runs" ] && [ "$runs" -gt 0 ]; then
            echo "fuzz_$t: $runs runs in ${seconds}s, no finding"
        else
            echo "fuzz_$t FAILED: it reports no runs (log: $build/$t.log)" >&2
            tail -20 "$build/$t.log" >&2
            status=1
        fi
    else
        echo "fuzz_$t FAILED (log: $build/$t.log):" >&2
        tail -40 "$build/$t.log" >&2
        status=1
    fi
}

for t in "${targets[@]}"; do
    [ ${#running[@]} -lt "$slots" ] || finish
    start "$t"
done
while [ ${#running[@]} -gt 0 ]; do
    finish
done
exit $status
