#!/usr/bin/env bash
# Tests quenlor-batch across machines, against an sshd of the test's own on
# 127.0.0.1 (own_sshd.sh), through an ssh that notes every call:
#   - one transfer per job, and a few ssh calls per job, not per recording;
#   - --shared (the machines see the same paths): nothing transferred, the
#     results committed where they belong, the same files as a local run;
#   - a machine that lacks the worker is sent it once, and keeps it;
#   - a machine that cannot be reached, or has no quenlor, is named in a
#     warning with where its share goes; with none left the batch is refused.
# Usage: test_batch_remote.sh BUILDDIR SOURCEDIR remote
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=own_sshd.sh
. "$(dirname "$0")/own_sshd.sh"
# shellcheck source-path=SCRIPTDIR source=batch_fixture.sh
. "$(dirname "$0")/batch_fixture.sh" "$@"
[ "$mode" = remote ] || fail "unknown mode $mode"

on_exit() {
    stop_sshd
}

# The second port's sessions cannot see the build's batch/ folder, and so
# not the worker (a mount of their own, in a namespace of their own), and
# have a home of their own.
mkdir rhome2
{
    echo '#!/bin/sh'
    printf 'export HOME=%q\n' "$work/rhome2"
    echo 'cd "$HOME" || exit 1'
    # shellcheck disable=SC2016 # expanded by the session's shells
    printf '%s %q\n' "exec unshare -m --propagation private sh -c 'mount -t tmpfs none \"\$1\" && exec \"\$SHELL\" -c \"\$SSH_ORIGINAL_COMMAND\"' sh" "$build/batch"
} > hide-worker
chmod +x hide-worker
sshd_extra_config() {
    printf 'Match LocalPort %s\n    ForceCommand %s\n' "$2" "$work/hide-worker"
}
status=0
start_sshd "$work" || status=$?
[ "$status" -eq 0 ] || exit "$status"

# An ssh that notes its calls, one a line, in ssh.log.
cat > logssh <<EOF
#!/bin/sh
printf '%s\\n' "\$*" >> "$work/ssh.log"
exec ssh "\$@"
EOF
chmod +x logssh
opts=${ssh_cmd#ssh -p "$port" }
host="$work/logssh -p $port $opts $user@127.0.0.1"
host2="$work/logssh -p $port2 $opts $user@127.0.0.1"
dead_port=$((port == 65000 ? 65002 : 65000))
dead="$work/logssh -p $dead_port $opts $user@127.0.0.1"

mkdir recs
for k in $(seq 24); do
    if [ "$k" -eq 5 ]; then
        cut_recording recs "r$k.r1" "$k" 803
    else
        "$mkrec" "recs/r$k.r1" "$k"
    fi
done
run_batch -j 2 -o local recs/*
[ "$rc" -eq 0 ] && [ "$(cat out.txt)" = "24 recordings, 24 analysed, 1 with warnings, 0 failed" ] ||
    { cat err.txt; fail "the local run: $(cat out.txt)"; }

# The outputs of OUTDIR $1 are the local run's, file for file.
same_as_local() {
    (cd local && find . -type f ! -name joblog ! -name manifest ! -name journal | sort) > local-files
    (cd "$1" && find . -type f ! -name joblog ! -name manifest ! -name journal | sort) > other-files
    cmp -s local-files other-files || { diff local-files other-files || true; fail "$1 holds other files than the local run"; }
    local f
    while IFS= read -r f; do
        cmp -s "local/$f" "$1/$f" || fail "$1/$f differs from the local run's"
    done < local-files
    cmp -s <(cut -f1-4 local/manifest) <(cut -f1-4 "$1/manifest") || fail "$1/manifest is not the local run's"
}

jobs_of() {
    grep -avc '^Seq' "$1/joblog"
}

# Over ssh: one transfer (one rsync) per job, and at most four ssh calls a
# job (a folder made, the transfer, the run, the folder removed) besides
# the question to the machine and the connection kept open.
: > ssh.log
run_batch -j 2 -S "$host" -o over recs/*
[ "$rc" -eq 0 ] && [ "$(cat out.txt)" = "24 recordings, 24 analysed, 1 with warnings, 0 failed" ] ||
    { cat err.txt; fail "over ssh: $(cat out.txt)"; }
same_as_local over
njobs=$(jobs_of over)
[ "$njobs" -ge 2 ] && [ "$njobs" -le 12 ] || fail "over ssh: $njobs jobs for 24 recordings at -j 2"
[ "$(grep -c 'rsync --server' ssh.log)" -eq "$njobs" ] || fail "over ssh: $(grep -c 'rsync --server' ssh.log) transfers for $njobs jobs"
calls=$(wc -l < ssh.log)
[ "$calls" -le $((4 * njobs + 2)) ] || fail "over ssh: $calls ssh calls for $njobs jobs"
[ "$(cut -f2 over/joblog | grep -c "^$work/logssh -p $port ")" -eq "$njobs" ] || fail "over ssh: the job log does not name the host as given"
[ -z "$(find rhome -mindepth 1 ! -path rhome/.parallel ! -path rhome/.parallel/tmp)" ] ||
    fail "left behind on the remote side: $(find rhome -mindepth 1 ! -path rhome/.parallel ! -path rhome/.parallel/tmp)"

# This machine beside the other (given as 3/HOST, parallel's count of its
# CPUs): jobs on both, the same outputs.
run_batch -j 2 -S : -S "3/$host" -o both recs/*
[ "$rc" -eq 0 ] || { cat err.txt; fail "with this machine too: status $rc"; }
same_as_local both
[ "$(cut -f2 both/joblog | grep -cx :)" -ge 1 ] || fail "no job ran on this machine"

# --shared: nothing transferred, the results committed in OUTDIR by the
# jobs over there.
: > ssh.log
run_batch -j 2 --shared -S "$host" -o shared recs/*
[ "$rc" -eq 0 ] || { cat err.txt; fail "--shared: status $rc"; }
same_as_local shared
! grep -q rsync ssh.log || fail "--shared transferred files"
[ "$(cut -f2 shared/joblog | grep -c "^$work/logssh")" -eq "$(jobs_of shared)" ] || fail "--shared: not every job ran over ssh"
run_batch --shared -o shared recs/r1.r1
[ "$rc" -eq 1 ] && grep -qF -- "--shared needs other machines with -S" err.txt || fail "--shared without -S was not refused"

# A machine without the worker at its path here is sent it, once: it keeps
# the copy for later batches.
# shellcheck disable=SC2086 # the options are words
if "$work/logssh" -n -p "$port2" $opts "$user@127.0.0.1" "test ! -e $(printf %q "$build/batch/quenlor-batch-worker")" 2>/dev/null; then
    run_batch -j 2 -S "$host2" -o shipped recs/*
    [ "$rc" -eq 0 ] || { cat err.txt; fail "a machine without the worker: status $rc"; }
    same_as_local shipped
    kept=(rhome2/.cache/quenlor-batch/quenlor-batch-worker-*)
    [ ${#kept[@]} -eq 1 ] && cmp -s "${kept[0]}" "$QUENLOR_BATCH_WORKER" || fail "the worker was not kept over there"
    touch -d '2001-01-01' "${kept[0]}"
    run_batch -j 2 -S "$host2" -o shipped2 recs/*
    [ "$rc" -eq 0 ] && [ "$(stat -c %Y "${kept[0]}")" -eq "$(date -d '2001-01-01' +%s)" ] ||
        fail "the worker was sent again to a machine that has it"
else
    echo "a session cannot hide a folder from itself (no unshare or mount): the case of a machine without the worker was not run"
fi

# A machine that cannot be reached, and one without quenlor: named, with
# where their share goes.
run_batch -j 2 -S "$host" -S "$dead" -S : -o withdead recs/*
[ "$rc" -eq 0 ] || { cat err.txt; fail "with a dead host: status $rc"; }
same_as_local withdead
grep -qF "quenlor-batch: warning: cannot reach $dead (ssh: connect to host 127.0.0.1 port $dead_port: " err.txt ||
    { cat err.txt; fail "the dead host is not named"; }
grep -qF "; its share goes to $host and this machine" err.txt || { cat err.txt; fail "where the dead host's share went is not said"; }
run_batch -S "$dead" -o alldead recs/r1.r1
[ "$rc" -eq 1 ] && grep -qx "quenlor-batch: no machine of -S can take jobs" err.txt && [ ! -e alldead ] ||
    { cat err.txt; fail "only a dead host: status $rc"; }
run_batch -S "$host" --quenlor /nonexistent/quenlor -o noquenlor recs/r1.r1
[ "$rc" -eq 1 ] && grep -qxF "quenlor-batch: warning: $host cannot take jobs: it has no /nonexistent/quenlor" err.txt ||
    { cat err.txt; fail "a machine without quenlor: status $rc"; }
echo "over ssh: a transfer per job, --shared, the worker sent once, dead hosts named"
