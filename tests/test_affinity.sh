#!/usr/bin/env bash
# bench/affinity.sh under several affinity sets taken from this test's own:
# the CPUs it reads from `taskset -pc $$` are the ones the kernel reports
# (os.sched_getaffinity), a set's last and first two CPUs are picked from it,
# and a list it cannot read is an error, not a guess. Two parts: "own", the
# whole set, its last CPU alone and the unreadable list; "subsets", a
# non-contiguous pair and the last three CPUs, which need a set of three or
# more: below that the part is skipped (status 77) with its reason.
# Usage: test_affinity.sh SOURCEDIR own|subsets
# The single-quoted bash -c bodies and stand-in are code, expanded when run.
# shellcheck disable=SC2016
set -euo pipefail

fail() { echo "$*"; exit 1; }

# in_set LIST FUNCTION ARGS...: the helper's FUNCTION run under taskset -c LIST.
in_set() {
    local list=$1
    shift
    taskset -c "$list" bash -c '. "$1"; shift; "$@"' _ "$src/bench/affinity.sh" "$@" </dev/null
}

# kernel_cpus LIST: the affinity set under taskset -c LIST, one CPU a line.
kernel_cpus() {
    taskset -c "$1" python3 -c 'import os; print("\n".join(map(str, sorted(os.sched_getaffinity(0)))))'
}

check_set() {
    local list=$1 want
    want=$(kernel_cpus "$list")
    [ "$(in_set "$list" own_cpus)" = "$want" ] || fail "own_cpus under $list: $(in_set "$list" own_cpus | paste -sd' ')"
    [ "$(in_set "$list" last_own_cpu)" = "$(tail -n 1 <<<"$want")" ] || fail "last_own_cpu under $list"
    [ "$(in_set "$list" first_own_cpus 2)" = "$(head -n 2 <<<"$want" | paste -sd, -)" ] ||
        fail "first_own_cpus 2 under $list: $(in_set "$list" first_own_cpus 2)"
}

check_unreadable() {
    mkdir "$work/bin"
    printf '#!/bin/sh\necho "pid $2'"'"'s current affinity list: 0-3:2"\n' > "$work/bin/taskset"
    chmod +x "$work/bin/taskset"
    if PATH=$work/bin:$PATH bash -c '. "$1"; last_own_cpu' _ "$src/bench/affinity.sh" 2>"$work/err" </dev/null; then
        fail "an unreadable list gave a CPU"
    fi
    grep -q "cannot read the affinity list" "$work/err" || fail "an unreadable list said: $(cat "$work/err")"
}

main() {
    src=$1
    local part=${2:-}
    [ "$part" = own ] || [ "$part" = subsets ] || { echo "usage: test_affinity.sh SOURCEDIR own|subsets"; exit 1; }
    if ! command -v taskset >/dev/null || ! command -v python3 >/dev/null; then
        echo "needs taskset and python3"
        exit 77
    fi
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    local own n
    mapfile -t own < <(kernel_cpus "$(taskset -pc $$ | sed 's/.*: //')")
    n=${#own[@]}
    if [ "$part" = own ]; then
        # The whole set (ranges when it has neighbours) and its last CPU alone.
        check_set "$(taskset -pc $$ | sed 's/.*: //')"
        check_set "${own[n - 1]}"
        check_unreadable
        echo "affinity.sh picks CPUs of the caller's own set (${n} here)"
    else
        if [ "$n" -lt 3 ]; then
            echo "the non-contiguous and three-CPU sets need 3 CPUs in this test's set; it has $n"
            exit 77
        fi
        # Its first and third (not neighbours), and its last three.
        check_set "${own[0]},${own[2]}"
        check_set "${own[n - 3]},${own[n - 2]},${own[n - 1]}"
        echo "affinity.sh picks CPUs of a non-contiguous and a three-CPU subset of the caller's set"
    fi
}

main "$@"
