#!/usr/bin/env bash
# The top-level commands answer --help with their usage and status 0, doing
# nothing else, and refuse what they do not take with status 1: demo.sh,
# package.sh and .ci/run, whose --help lists its steps and which names an
# unknown step. Run on a scratch copy of the commands (and of what they
# source), so that a command that went on to build would fail here at once.
# Usage: test_commands.sh SOURCEDIR
set -euo pipefail

fail() { echo "$*"; exit 1; }

main() {
    src=$1
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/src/scripts" "$work/src/bench" "$work/src/.ci"
    cp "$src/demo.sh" "$src/package.sh" "$work/src/"
    cp "$src/scripts/deps.sh" "$work/src/scripts/"
    cp "$src/bench/affinity.sh" "$work/src/bench/"
    cp "$src/.ci/run" "$work/src/.ci/"
    cd "$work/src"

    ./demo.sh --help >"$work/out" 2>"$work/err" </dev/null || fail "demo.sh --help: status $?"
    [ "$(head -n 1 "$work/out")" = "usage: ./demo.sh" ] || fail "demo.sh --help said: $(cat "$work/out" "$work/err")"
    if ./demo.sh --bogus >"$work/out" 2>"$work/err" </dev/null; then fail "demo.sh --bogus: status 0"; fi
    [ "$(cat "$work/err")" = "usage: ./demo.sh" ] || fail "demo.sh --bogus said: $(cat "$work/err")"

    ./package.sh --help >"$work/out" 2>&1 </dev/null || fail "package.sh --help: status $?"
    # One usage line, which may name package.sh's options after its name.
    [ "$(wc -l <"$work/out")" = 1 ] && grep -Eq '^usage: \./package\.sh( \[--[a-z]+\])*$' "$work/out" ||
        fail "package.sh --help said: $(cat "$work/out")"
    if ./package.sh --bogus >"$work/out" 2>&1 </dev/null; then fail "package.sh --bogus: status 0"; fi

    bash .ci/run --help >"$work/out" 2>&1 </dev/null || fail ".ci/run --help: status $?"
    local step
    for step in package tests sanitize clang-native simd-sse2 simd-none samedigits mutants arm64 bench fuzz; do
        grep -Eq "^  $step +[a-z]" "$work/out" || fail ".ci/run --help does not list $step: $(cat "$work/out")"
    done
    if bash .ci/run tests nope >"$work/out" 2>"$work/err" </dev/null; then fail ".ci/run nope: status 0"; fi
    [ "$(head -n 1 "$work/err")" = '.ci/run: no step "nope"' ] || fail ".ci/run nope said: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail ".ci/run tests nope ran something: $(cat "$work/out")"

    [ "$(find "$work/src" -newer "$work/src/.ci/run" ! -type d | wc -l)" -eq 0 ] ||
        fail "the commands wrote: $(find "$work/src" -newer "$work/src/.ci/run" ! -type d)"
    echo "demo.sh, package.sh and .ci/run answer --help and refuse what they do not take"
}

main "$@"
