#!/usr/bin/env bash
# scripts/fuzz.sh --no-build with stand-ins for the five fuzz targets in a
# scratch copy of the tree: on one CPU the targets run one after another
# (each gets its time of a CPU), on two never more than two at once; every
# target runs once, with the time asked for, and its runs are printed; a
# target that fails or reports no runs fails the whole run.
# Usage: test_fuzz_runner.sh SOURCEDIR
# The single-quoted body is the stand-ins' code, expanded when they run.
# shellcheck disable=SC2016
set -euo pipefail

fail() { echo "$*"; exit 1; }

targets=(tolvar quenlor dumps args format)

# A stand-in counts the targets running beside it (under a lock), records
# the most it saw, stays a moment, and prints libFuzzer's closing stats:
# STUB_RUNS (default 42) runs, or fails where STUB_FAIL names it.
make_tree() {
    mkdir -p "$work/src/scripts" "$work/src/build/fuzz/fuzz"
    cp "$src/scripts/fuzz.sh" "$work/src/scripts/"
    cp -r "$src/fuzz" "$work/src/fuzz"
    local t
    for t in "${targets[@]}"; do
        printf '#!/bin/bash\nname=%s\n%s\n' "$t" '
state=$STUB_DIR
echo "$name $*" >> "$state/args"
flock "$state/lock" sh -c '\''n=$(($(cat "$1/now") + 1)); echo $n > "$1/now"; [ $n -le $(cat "$1/most") ] || echo $n > "$1/most"'\'' _ "$state"
sleep 0.4
flock "$state/lock" sh -c '\''echo $(($(cat "$1/now") - 1)) > "$1/now"'\'' _ "$state"
[ "${STUB_FAIL:-}" != "$name" ] || { echo "==1== ERROR: a finding"; exit 1; }
echo "stat::number_of_executed_units: ${STUB_RUNS:-42}"' > "$work/src/build/fuzz/fuzz/fuzz_$t"
        chmod +x "$work/src/build/fuzz/fuzz/fuzz_$t"
    done
}

# pick N: the first N CPUs of this test's own set (bench/affinity.sh).
pick() {
    bash -c '. "$1"; first_own_cpus "$2"' _ "$src/bench/affinity.sh" "$1"
}

# run CPUS [VAR=VALUE...]: fuzz.sh --no-build 3 under taskset -c CPUS.
run() {
    local cpus=$1
    shift
    rm -rf "$work/state"
    mkdir "$work/state"
    echo 0 > "$work/state/now"
    echo 0 > "$work/state/most"
    env STUB_DIR="$work/state" "$@" taskset -c "$cpus" bash "$work/src/scripts/fuzz.sh" --no-build 3 \
        >"$work/out" 2>"$work/err" </dev/null
}

check_all_ran() {
    local t
    for t in "${targets[@]}"; do
        [ "$(grep -c "^$t " "$work/state/args")" -eq 1 ] || fail "fuzz_$t ran $(grep -c "^$t " "$work/state/args") times"
        grep -q "^$t -max_total_time=3 " "$work/state/args" || fail "fuzz_$t was not given 3 s: $(grep "^$t " "$work/state/args")"
        grep -qx "fuzz_$t: 42 runs in 3s, no finding" "$work/out" || fail "no runs printed for fuzz_$t: $(cat "$work/out")"
    done
}

main() {
    src=$1
    command -v taskset >/dev/null && command -v flock >/dev/null || { echo "needs taskset and flock"; exit 77; }
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    make_tree
    local one pair
    one=$(pick 1)
    pair=$(pick 2)

    run "$one" || fail "one CPU: failed: $(cat "$work/err")"
    check_all_ran
    [ "$(cat "$work/state/most")" -eq 1 ] || fail "one CPU: $(cat "$work/state/most") targets ran at once"
    grep -q "1 at a time" "$work/out" || fail "one CPU: said $(head -1 "$work/out")"

    if [ "$pair" != "$one" ]; then
        run "$pair" || fail "two CPUs: failed: $(cat "$work/err")"
        check_all_ran
        [ "$(cat "$work/state/most")" -le 2 ] || fail "two CPUs: $(cat "$work/state/most") targets ran at once"
    fi

    if run "$one" STUB_FAIL=dumps; then fail "a target with a finding: succeeded"; fi
    grep -q "fuzz_dumps FAILED" "$work/err" || fail "a target with a finding: said $(cat "$work/err")"
    grep -qx "fuzz_format: 42 runs in 3s, no finding" "$work/out" || fail "the targets after a failed one did not run"
    if run "$one" STUB_RUNS=0; then fail "targets with no runs: succeeded"; fi
    grep -q "fuzz_tolvar FAILED: it reports no runs" "$work/err" || fail "no runs: said $(cat "$work/err")"
    echo "fuzz.sh runs each target once, at most one per CPU, and fails on a finding or no runs"
}

main "$@"
