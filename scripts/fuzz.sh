#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 60) each, all at once, from the
# seed corpora in fuzz/corpus. Needs clang with its fuzzer runtime; without
# it, says so and exits 0 (the corpora are then replayed by the test suite).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
root=$PWD
build=$root/build/fuzz
if ! CXX=clang++ cmake -S . -B "$build" -DQUENLOR_FUZZ=ON -DQUENLOR_SANITIZE=address,undefined \
        -DQUENLOR_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.log" 2>&1 ||
   ! cmake --build "$build" -j"$(nproc)" >>"$build.log" 2>&1; then
    echo "fuzz: no clang fuzzer runtime here (see $build.log); corpora are replayed by the tests instead"
    exit 0
fi
declare -A maxlen=([tolvar]=4096 [quenlor]=210000 [dumps]=20000 [args]=1024 [format]=8)
pids=()
for t in tolvar quenlor dumps args format; do
    work=$build/corpus-$t
    mkdir -p "$work"
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="${maxlen[$t]}" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 "$work" "fuzz/corpus/$t" >"$build/$t.log" 2>&1 &
    pids+=($!)
done
status=0
i=0
for t in tolvar quenlor dumps args format; do
    if wait "${pids[$i]}"; then
        echo "fuzz_$t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/$t.log" | grep -o '[0-9]*$') runs, no finding"
    else
        echo "fuzz_$t FAILED:" >&2
        tail -40 "$build/$t.log" >&2
        status=1
    fi
    i=$((i + 1))
done
exit $status
