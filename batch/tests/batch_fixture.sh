# The set-up the quenlor-batch tests (test_batch.sh, test_batch_faults.sh)
# share, sourced with their arguments BUILDDIR SOURCEDIR MODE: the programs'
# paths, a work directory of the test's own as the current directory (removed
# on exit), and fail, run_batch, cut_recording, refused, wait_end and
# logging_quenlor. The caller sets -euo pipefail.
# shellcheck shell=bash
# shellcheck disable=SC2034 # build, mode and mkrec are the caller's to use
build=$1
src=$2
mode=$3
# No test reads the standard input of whoever runs it.
exec < /dev/null
command -v parallel >/dev/null || { echo "GNU parallel is not installed"; exit 77; }

batch=$src/batch/quenlor-batch
export QUENLOR=$build/quenlor/quenlor
# tolvar for the tests' own r (the batch computes r.csv in-process unless
# TOLVAR or --tolvar names a program).
TOLVAR=$build/tolvar/tolvar
export QUENLOR_BATCH_WORKER=$build/batch/quenlor-batch-worker
mkrec=$build/demo/mkrec

# What a test has to undo on exit before the work directory goes (a test
# redefines it).
on_exit() { :; }
work=$(mktemp -d)
cleanup() {
    on_exit
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# What a test checks after every run_batch (a test redefines it).
after_batch() { :; }

# Runs the batch with the given arguments; its status, standard output and
# standard error go to $rc, out.txt and err.txt in the work directory.
run_batch() {
    rc=0
    "$batch" "$@" > "$work/out.txt" 2> "$work/err.txt" || rc=$?
    after_batch
}

# cut_recording DIR NAME SEED BYTES: DIR/NAME holds the first BYTES bytes of
# mkrec's recording of SEED (made whole as DIR/full.tmp first).
cut_recording() {
    "$mkrec" "$1/full.tmp" "$3"
    head -c "$4" "$1/full.tmp" > "$1/$2"
    rm "$1/full.tmp"
}

# Reads lines ARGS|MESSAGE: the batch run with ARGS (split at spaces) ends
# with status 1, MESSAGE on standard error and nothing on standard output.
# Each run reads /dev/null, so that none can take the table's next lines.
refused() {
    local args expect argv
    while IFS='|' read -r args expect; do
        read -r -a argv <<< "$args"
        run_batch "${argv[@]}" < /dev/null
        [ "$rc" -eq 1 ] || fail "$args: status $rc"
        grep -qF -- "$expect" err.txt || { cat err.txt; fail "$args: no '$expect'"; }
        [ ! -s out.txt ] || fail "$args: printed on standard output"
    done
}

# Waits for a process to end; its status in $rc. Not a bound on speed
# (that is measured in bench/batch.sh): only a guard against a batch that
# never stops.
wait_end() {
    local pid=$1 k
    for ((k = 0; k < 12000; k++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.01
    done
    kill -0 "$pid" 2>/dev/null && fail "a signalled batch had not stopped after 120 s"
    rc=0
    wait "$pid" || rc=$?
}

# Makes QUENLOR a script, $work/logq, that notes each recording it runs (its
# name, a line in $work/ran) and, while the file $work/hold exists, takes its
# time before it runs the quenlor QUENLOR named.
logging_quenlor() {
    cat > "$work/logq" <<EOF
#!/usr/bin/env bash
printf '%s\\n' "\$2" >> "$work/ran"
[ ! -e "$work/hold" ] || sleep 0.2
exec "$QUENLOR" "\$@"
EOF
    chmod +x "$work/logq"
    export QUENLOR=$work/logq
}
