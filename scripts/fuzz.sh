#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 60) each, all at once, from the
# seed corpora in fuzz/corpus, and prints how many runs each target made.
# Needs clang with its fuzzer runtime: when a one-line -fsanitize=fuzzer
# program does not build, it says so and exits 0 (the corpora are then
# replayed by the test suite). A failed build of the targets, a target that
# finds a crash or one that reports no runs is a failure (status 1).
set -euo pipefail
cd "$(dirname "$0")/.."
usage() { echo "usage: $0 [SECONDS]" >&2; exit 1; }
[ $# -le 1 ] || usage
seconds=${1:-60}
[[ $seconds =~ ^[1-9][0-9]*$ ]] || usage
root=$PWD
build=$root/build/fuzz
mkdir -p "$build"

probe=$build/probe
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$probe.cpp"
if ! command -v clang++ >/dev/null 2>&1 ||
   ! clang++ -fsanitize=fuzzer "$probe.cpp" -o "$probe" >"$probe.log" 2>&1; then
    echo "fuzz: no clang fuzzer runtime here (clang++ -fsanitize=fuzzer cannot link; see $probe.log);" \
        "corpora are replayed by the tests instead"
    exit 0
fi

if ! CXX=clang++ cmake -S . -B "$build" -DQUENLOR_FUZZ=ON -DQUENLOR_SANITIZE=address,undefined \
        -DQUENLOR_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.log" 2>&1 ||
   ! cmake --build "$build" -j"${QUENLOR_JOBS:-$(nproc)}" >>"$build.log" 2>&1; then
    echo "fuzz: building the fuzz targets FAILED (log: $build.log):" >&2
    tail -30 "$build.log" >&2
    exit 1
fi

targets=(tolvar quenlor dumps args format)
declare -A maxlen=([tolvar]=4096 [quenlor]=210000 [dumps]=20000 [args]=1024 [format]=8)
pids=()
for t in "${targets[@]}"; do
    work=$build/corpus-$t
    mkdir -p "$work"
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="${maxlen[$t]}" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 "$work" "fuzz/corpus/$t" >"$build/$t.log" 2>&1 &
    pids+=($!)
done
status=0
i=0
for t in "${targets[@]}"; do
    if wait "${pids[$i]}"; then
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
    i=$((i + 1))
done
exit $status
