#!/usr/bin/env bash
# Tests quenlor-batch --slurm on a one-node Slurm cluster of the test's own
# (slurm/slurm_cluster.sh), one cluster for every case:
#   same       hostile names (the names tests' replacement strings, escapes,
#              newlines, names like options), output directories whose
#              paths hold sbatch's replacement strings and a backslash:
#              --wait prints the summary, messages and status of a local
#              batch, and every file (r.csv, the report's page) is the local
#              batch's byte for byte; submitted without --wait from such a
#              directory, the ids and how to follow them, and the summary in
#              quenlor-batch-JOBID.out there; the tasks done on a terminal
#   faults     an array task killed by its time limit, one cancelled, one
#              whose worker is killed, one requeued while it runs (its
#              recording run twice), the final job cancelled with and
#              without --wait, the directory of the summary gone before the
#              final job, --wait stopped by a signal: every committed
#              result whole, what did not run counted as not run and said
#              why; --resume after each, here and through Slurm, runs
#              exactly the rest
#   refusals   the Slurm options' own, sbatch's (nothing is left), the
#              local batch's, word for word, and a batch into the OUTDIR of
#              Slurm jobs that have not ended
#   report     --report marks the page as older than its batch before
#              anything changes: a batch stopped before its report leaves a
#              page that says so
# The time-limit case goes first, as slurmctld looks at time limits only
# every 30 s; the others run while it waits.
# Usage: test_batch_slurm.sh BUILDDIR SOURCEDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=batch_fixture.sh
. "$here/batch_fixture.sh" "$@" slurm
# shellcheck source-path=SCRIPTDIR source=slurm/slurm_cluster.sh
. "$here/slurm/slurm_cluster.sh"
export QUENLOR_SPECGRAM=$build/quenlor-specgram/quenlor-specgram
export QUENLOR_REPORT=$build/bin/quenlor-report

on_exit() { slurm_cluster_stop; }

fail() {
    echo "FAIL: $*" >&2
    slurm_cluster_logs >&2
    exit 1
}

# expect WHAT FILE EXPECTED-TEXT
expect() {
    [ "$(cat "$2")" = "$3" ] || { diff <(printf '%s\n' "$3") "$2" || true; fail "$1"; }
}

# The reference of one recording: quenlor alone on a copy under its base
# name in a directory of its own: ref/NAME/{listing,log,peaks}.
reference() {
    local name dir peak
    name=$(basename -- "$1")
    dir=$work/ref/$name
    mkdir -p -- "$dir/run"
    cp -- "$1" "$dir/run/$name"
    (cd -- "$dir/run" && "$QUENLOR" -f "$name" > ../listing 2> ../log) || true
    rm -f -- "$dir/run/$name"
    for peak in "$dir/run"/*; do
        [ ! -e "$peak" ] || mv -- "$peak" "$dir/peaks"
    done
}

# recordings DIR NAME...: mkrec's recordings DIR/NAME, each with a seed of
# its own, and their references.
seed=100
recordings() {
    local dir=$1 name
    shift
    mkdir -p -- "$dir"
    for name in "$@"; do
        seed=$((seed + 1))
        "$mkrec" "$dir/$name" "$seed"
        reference "$dir/$name"
    done
}

# committed OUT: every recording of OUT's manifest (simple names) that was
# analysed has the files a single run made; one not run has none.
committed() {
    local out=$1 status base f
    while IFS=$'\t' read -r status base _; do
        case $status in
            analysed)
                for f in listing peaks; do
                    cmp -s "ref/$base/$f" "$out/$base.$f" || fail "$out/$base.$f differs from a single run's"
                done
                [ ! -e "$out/$base.log" ] || fail "$out/$base.log of a run that printed nothing"
                ;;
            notrun)
                for f in listing peaks log; do
                    [ ! -e "$out/$base.$f" ] || fail "$out/$base.$f of a recording that did not run"
                done
                ;;
            *) fail "$out: $base is $status" ;;
        esac
    done < <(tail -n +2 "$out/manifest")
    [ -z "$(find "$out" -maxdepth 1 -name '.quenlor-batch*')" ] || fail "$out: the staging directory was left"
}

# notrun OUT: the recordings OUT's manifest lists as not run, one a line.
notrun() { awk -F'\t' 'NR > 1 && $1 == "notrun" { print $2 }' "$1/manifest"; }

# ran PREFIX: the recordings whose names begin with PREFIX that the gate
# quenlor ran since ran was last emptied of them, sorted.
ran() { grep "^$1" "$work/ran" | sort || true; }
forget_runs() { grep -v "^$1" "$work/ran" > "$work/ran.tmp" || true; mv "$work/ran.tmp" "$work/ran"; }

# quenlor for the fault cases: it notes each run in ran and holds a
# recording that has a gate (gates/NAME) as the gate says: "hang" until it
# is killed, "first" on its task's first run only, "wait" until gates/NAME.go
# exists, "kill": SIGKILL to the worker that ran it (as the OOM killer
# would); once it holds, held/NAME says "ARRAY TASK".
gq=$work/gq
mkdir "$work/gates" "$work/held"
cat > "$gq" <<EOF
#!/usr/bin/env bash
name=\$2
printf '%s\\n' "\$name" >> "$work/ran"
gate="$work/gates/\$name"
if [ -f "\$gate" ]; then
    mode=\$(cat "\$gate")
    if [ "\$mode" != first ] || [ "\${SLURM_RESTART_COUNT:-0}" -eq 0 ]; then
        echo "\${SLURM_ARRAY_JOB_ID:-} \${SLURM_ARRAY_TASK_ID:-}" > "$work/held/\$name.tmp"
        mv "$work/held/\$name.tmp" "$work/held/\$name"
        [ "\$mode" != kill ] || { kill -KILL "\$PPID"; exit 1; }
        while [ "\$mode" != wait ] || [ ! -e "\$gate.go" ]; do
            sleep 0.1
        done
    fi
fi
exec "$QUENLOR" "\$@"
EOF
chmod +x "$gq"
: > "$work/ran"

# held NAME: waits until the gate holds NAME; sets held_array, held_task.
held() {
    slurm_wait_until "the gate holding $1" 60 test -s "$work/held/$1"
    read -r held_array held_task < "$work/held/$1"
}

# final_of ARRAY: the final job of the batch whose array is ARRAY.
final_of() {
    squeue -h -t all -o '%i %E' | awk -v a="afterany:$1" 'index($2, a) == 1 { print $1 }'
}

# submitted FILE: the ids in what a batch submitted without --wait printed.
submitted() {
    sub_array=$(sed -n 's/^Submitted .* as Slurm job array \([0-9]*\) .*/\1/p' "$1")
    sub_final=$(sed -n 's/^Submitted .*, and job \([0-9]*\) after it for the summary$/\1/p' "$1")
    [ -n "$sub_array" ] && [ -n "$sub_final" ] || { cat "$1"; fail "no job ids in what was printed"; }
}

# start_batch NAME ARGS...: quenlor-batch in the background; NAME.out,
# NAME.err, its pid in $batch_pid.
start_batch() {
    local name=$1
    shift
    "$batch" "$@" > "$work/$name.out" 2> "$work/$name.err" &
    batch_pid=$!
}

# end_batch: waits for the batch started last; its status in $rc.
end_batch() { wait_end "$batch_pid"; }

# A cluster with more CPUs than this machine may have: the tasks mostly
# wait. Jobs start as they are submitted (batch_sched_delay=0), rather than
# at the scheduler's next pass.
slurm_cluster_start 8 SlurmdParameters=config_overrides SchedulerParameters=batch_sched_delay=0

# ---- the time limit (first: slurmctld's pass comes every 30 s) ----
recordings tl tl1.r1 tl2.r1 tl3.r1 tl4.r1 tl5.r1 tl6.r1
echo hang > gates/tl3.r1
run_batch --slurm -j 1 --time 1 --quenlor "$gq" -o tl-out tl/*
[ "$rc" -eq 0 ] || { cat err.txt; fail "the time-limit batch was not submitted: status $rc"; }
cp out.txt tl.sub
submitted tl.sub
tl_array=$sub_array
tl_final=$sub_final
held tl3.r1
# Its limit of a minute, lowered to nothing: killed at the next pass.
scontrol update JobId="${tl_array}_0" TimeLimit=0

# ---- the same outputs as a local batch ----
names=('{}' '{.}' '{_}' '{__}' '{#}' '{%}' '{1}' '{=system("touch PWNED")=}' '{= $_="x" =}' 'proj {%}'
    "with space.r1" $'new\nline.r1' "-dash.r1" --help -f '$(touch pwned).r1' "it's \"q\".r1" '%j %A %%.r1'
    'back\slash.r1' "warn"$'\e'"]0;x"$'\a'".r1")
mkdir same
for n in "${names[@]}"; do
    seed=$((seed + 1))
    "$mkrec" "same/$n" "$seed"
done
cut_recording same "short.r1" 7 803
: > "same/bad"$'\e'"[2J.r1"
mkdir same/dir.r1
printf '%s\0' same/* > same.list
rc=0
"$batch" --matrix --report -o local-same -0 - < same.list > local.out 2> local.err || rc=$?
[ "$rc" -eq 1 ] || { cat local.err; fail "the local batch of hostile names: status $rc"; }
grep -q "FAILED" local.err && grep -q "warning for" local.err || { cat local.err; fail "the local batch had no failure and no warning"; }
# Output directories holding sbatch's replacement strings, %% and a backslash.
for out in 'out %j %A %a 100%% $(touch pwned)' 'out \b\\ack %a\'; do
    rc=0
    "$batch" --slurm --wait -j 3 --matrix --report -o "$out" -0 - < same.list > s.out 2> s.err || rc=$?
    [ "$rc" -eq 1 ] || { cat s.err; fail "--slurm --wait into $out: status $rc, not the local batch's 1"; }
    cmp -s local.out s.out || { diff local.out s.out || true; fail "--slurm --wait into $out: another summary"; }
    cmp -s local.err s.err || { diff local.err s.err || true; fail "--slurm --wait into $out: other messages"; }
    # Every file but the journal, the job log and what holds a time: the
    # report's root (its summary is compared) and state files.
    diff -r -x journal -x joblog -x root.js -x 'state.*.js' local-same "$out" > diffs ||
        { cat diffs; fail "--slurm --wait into $out: files differ from the local batch's"; }
    grep -o '"summary":"[^"]*"' "$out/report/data/root.js" | cmp -s - <(grep -o '"summary":"[^"]*"' local-same/report/data/root.js) ||
        fail "--slurm --wait into $out: the report's summary differs"
    [ -z "$(find "$work" -name PWNED -o -name pwned)" ] || fail "a name ran as code"
    [ -z "$(find "$out" -maxdepth 1 -name '.quenlor-batch*')" ] || fail "--slurm --wait into $out left its staging directory"
    # One line a job in the job log, each run on the node.
    [ "$(tail -n +2 "$out/joblog" | cut -f2 | sort -u)" = "$slurm_node" ] &&
        [ "$(tail -n +2 "$out/joblog" | cut -f1 | sort -n | tr '\n' ' ')" = "$(seq -s ' ' "$(tail -n +2 "$out/joblog" | wc -l)") " ] ||
        fail "the job log: $(cat "$out/joblog")"
done

# Submitted from a directory whose name holds sbatch's replacement strings:
# the ids, how to follow them, and the summary written there, what a local
# batch prints.
sub='sub %j 100%% $(touch pwned) dir'
mkdir "$sub"
printf '../%s\0' same/* > sub.list
rc=0
(cd "$sub" && "$batch" -o ../sub-local -0 - < ../sub.list > ../sub-local.out 2> ../sub-local.err) || rc=$?
[ "$rc" -eq 1 ] || { cat sub-local.err; fail "the local batch from $sub: status $rc"; }
rc=0
(cd "$sub" && "$batch" --slurm -j 2 -o ../sub-out -0 - < ../sub.list > ../sub.out 2> ../sub.err) || rc=$?
[ "$rc" -eq 0 ] && [ ! -s sub.err ] || { cat sub.err; fail "submitted without --wait: status $rc"; }
submitted sub.out
expect "what a submission prints" sub.out "Submitted $(tail -n +2 local-same/manifest | wc -l) recordings as Slurm job array $sub_array (2 tasks), and job $sub_final after it for the summary
Follow them with: squeue -j $sub_array,$sub_final
When job $sub_final has ended, the summary is in $work/$sub/quenlor-batch-$sub_final.out and the results are in ../sub-out"
slurm_wait_until "the summary of the submitted batch" 60 test -e "$sub/quenlor-batch-$sub_final.out"
cat sub-local.err sub-local.out > local.both
cmp -s local.both "$sub/quenlor-batch-$sub_final.out" ||
    { diff local.both "$sub/quenlor-batch-$sub_final.out" || true; fail "the summary file is not the local batch's output"; }
diff -r -x journal -x joblog sub-local sub-out > diffs || { cat diffs; fail "the submitted batch's files differ from the local batch's"; }
[ -z "$(find sub-out -maxdepth 1 -name '.quenlor-batch*')" ] || fail "the submitted batch left its staging directory"
[ "$(ls -A "$sub")" = "quenlor-batch-$sub_final.out" ] || fail "the submitted batch left other files where it was submitted"

# The tasks done of all, on a terminal.
recordings tty t1.r1 t2.r1 t3.r1
rc=0
script -qec "$(printf '%q ' "$batch" --slurm --wait -j 2 -o tty-out tty/t1.r1 tty/t2.r1 tty/t3.r1)" /dev/null \
    > tty.txt < /dev/null || rc=$?
[ "$rc" -eq 0 ] || { cat tty.txt; fail "--wait on a terminal: status $rc"; }
grep -aq "of 2 tasks done" tty.txt && grep -aq "3 recordings, 3 analysed, 0 with warnings, 0 failed" tty.txt ||
    { cat -v tty.txt; fail "--wait on a terminal shows no tasks done"; }
grep -aq "as Slurm job array [0-9]* (2 tasks) and job [0-9]* after it; waiting" tty.txt || { cat -v tty.txt; fail "--wait on a terminal names no jobs"; }
echo "hostile names and paths through Slurm give the local batch's outputs"

# ---- an element cancelled while it runs ----
recordings c c01.r1 c02.r1 c03.r1 c04.r1 c05.r1 c06.r1 c07.r1 c08.r1 c09.r1 c10.r1 c11.r1 c12.r1
echo hang > gates/c05.r1
start_batch c --slurm --wait -j 2 --quenlor "$gq" -o c-out c/*
held c05.r1
scancel "${held_array}_$held_task"
end_batch
# Jobs of two: c05 and c06, after it in its job, did not run; the other
# task took the rest.
[ "$rc" -eq 1 ] || { cat c.err; fail "a cancelled element: status $rc"; }
expect "a cancelled element: the summary" c.out "12 recordings, 10 analysed, 0 with warnings, 0 failed, 2 not run"
expect "a cancelled element: the message" c.err "quenlor-batch: array task $held_task (job ${held_array}_$held_task) was cancelled; its recordings that had not ended did not run"
committed c-out
[ "$(notrun c-out | tr '\n' ' ')" = "c05.r1 c06.r1 " ] || fail "a cancelled element: not run $(notrun c-out)"
rm gates/c05.r1
forget_runs c
run_batch --resume --quenlor "$gq" -o c-out c/*
[ "$rc" -eq 0 ] && [ "$(cat out.txt)" = "12 recordings, 12 analysed, 0 with warnings, 0 failed" ] ||
    { cat err.txt; fail "--resume here after a cancelled element: status $rc, $(cat out.txt)"; }
[ "$(ran c | tr '\n' ' ')" = "c05.r1 c06.r1 " ] || fail "--resume after a cancelled element ran $(ran c)"
committed c-out

# ---- an element whose worker is killed: the task fails ----
recordings k k1.r1 k2.r1 k3.r1 k4.r1 k5.r1 k6.r1
echo kill > gates/k3.r1
run_batch --slurm --wait -j 1 --quenlor "$gq" -o k-out k/*
held k3.r1
# Jobs of two: k3 and k4 did not run, and the last job was never taken.
[ "$rc" -eq 1 ] || { cat err.txt; fail "a killed worker: status $rc"; }
expect "a killed worker: the summary" out.txt "6 recordings, 2 analysed, 0 with warnings, 0 failed, 4 not run"
expect "a killed worker: the messages" err.txt "quenlor-batch: array task 0 (job ${held_array}_0) ended before its work was done (its worker was killed, or crashed); its recordings that had not ended did not run
quenlor-batch: the array's tasks ended before one of its jobs was taken; their 2 recordings did not run"
committed k-out
rm gates/k3.r1
forget_runs k
run_batch --resume --slurm --wait -j 2 --quenlor "$gq" -o k-out k/*
[ "$rc" -eq 0 ] && [ "$(cat out.txt)" = "6 recordings, 6 analysed, 0 with warnings, 0 failed" ] && [ ! -s err.txt ] ||
    { cat err.txt; fail "--resume --slurm after a killed worker: status $rc, $(cat out.txt)"; }
[ "$(ran k | tr '\n' ' ')" = "k3.r1 k4.r1 k5.r1 k6.r1 " ] || fail "--resume --slurm after a killed worker ran $(ran k)"
committed k-out

# ---- an element requeued while it runs: its recording runs twice ----
recordings q q1.r1 q2.r1 q3.r1 q4.r1 q5.r1 q6.r1 q7.r1 q8.r1
echo first > gates/q3.r1
start_batch q --slurm --wait -j 2 --quenlor "$gq" -o q-out q/*
held q3.r1
scontrol requeue "${held_array}_$held_task"
requeued() { [ "$(squeue -h -j "${held_array}_$held_task" -o '%T %r' 2>/dev/null)" = "PENDING BeginTime" ]; }
slurm_wait_until "the requeued element pending" 60 requeued
# Slurm holds a requeued job for two minutes: it may run now. (Not within
# the second its first run was stopped in: slurmd refuses a job whose
# credential it revoked in the same second.)
sleep 1.1
scontrol update JobId="${held_array}_$held_task" StartTime=now
end_batch
[ "$rc" -eq 0 ] || { cat q.err; fail "a requeued element: status $rc"; }
expect "a requeued element: the summary" q.out "8 recordings, 8 analysed, 0 with warnings, 0 failed"
expect "a requeued element: the message" q.err "quenlor-batch: array task $held_task (job ${held_array}_$held_task) was requeued by Slurm and ran 2 times; what an earlier run committed was kept, the rest ran again"
[ "$(ran q | tr '\n' ' ')" = "q1.r1 q2.r1 q3.r1 q3.r1 q4.r1 q5.r1 q6.r1 q7.r1 q8.r1 " ] ||
    fail "a requeued element: the runs were $(ran q)"
committed q-out
# Through Slurm again: nothing is left to run, and nothing is submitted.
forget_runs q
run_batch --resume --slurm --wait --quenlor "$gq" -o q-out q/*
[ "$rc" -eq 0 ] && [ "$(cat out.txt)" = "8 recordings, 8 analysed, 0 with warnings, 0 failed" ] && [ ! -s err.txt ] ||
    { cat err.txt; fail "--resume --slurm after a requeue: status $rc, $(cat out.txt)"; }
[ -z "$(ran q)" ] || fail "--resume --slurm after a requeue ran $(ran q)"

# ---- the final job cancelled, with --wait: the books are made here ----
recordings d d1.r1 d2.r1 d3.r1 d4.r1
echo wait > gates/d1.r1
start_batch d --slurm --wait -j 1 --quenlor "$gq" -o d-out d/*
held d1.r1
d_final=$(final_of "$held_array")
[ -n "$d_final" ] || fail "no final job after $held_array"
scancel "$d_final"
slurm_wait_until "the final job cancelled" 60 slurm_job_state_is "$d_final" CANCELLED
touch gates/d1.r1.go
end_batch
[ "$rc" -eq 0 ] || { cat d.err; fail "the final job cancelled under --wait: status $rc"; }
expect "the final job cancelled under --wait: the summary" d.out "4 recordings, 4 analysed, 0 with warnings, 0 failed"
expect "the final job cancelled under --wait: the message" d.err "quenlor-batch: the final job $d_final ended CANCELLED before it finished its work; the batch's books are made here"
committed d-out

# ---- the final job cancelled, no --wait: the next batch takes the books ----
recordings e e1.r1 e2.r1 e3.r1 e4.r1
echo wait > gates/e1.r1
run_batch --slurm -j 1 --quenlor "$gq" -o e-out e/*
cp out.txt e.sub
submitted e.sub
held e1.r1
# While its jobs have not ended, no other batch starts into its OUTDIR.
run_batch --resume --quenlor "$gq" -o e-out e/*
[ "$rc" -eq 1 ] && [ ! -s out.txt ] || { cat out.txt err.txt; fail "a batch into the OUTDIR of running Slurm jobs: status $rc"; }
expect "a batch into the OUTDIR of running Slurm jobs: the refusal" err.txt "quenlor-batch: the Slurm jobs $sub_array and $sub_final of an earlier batch into e-out have not ended: let them end (squeue -j $sub_array,$sub_final) or cancel them (scancel $sub_array $sub_final) before another batch into it"
scancel "$sub_final"
slurm_wait_until "the final job cancelled" 60 slurm_job_state_is "$sub_final" CANCELLED
touch gates/e1.r1.go
slurm_wait_until "the array's end" 60 slurm_job_state_is "${sub_array}_0" COMPLETED
[ ! -e e-out/manifest ] && [ ! -e "quenlor-batch-$sub_final.out" ] || fail "a cancelled final job wrote the books"
e_stage=$(cd e-out && echo .quenlor-batch.*)
[ -d "e-out/$e_stage" ] || fail "the cancelled final job's batch left no staging directory"
forget_runs e
run_batch --resume --quenlor "$gq" -o e-out e/*
[ "$rc" -eq 0 ] || { cat err.txt; fail "--resume after a cancelled final job: status $rc"; }
expect "--resume after a cancelled final job: the summary" out.txt "4 recordings, 4 analysed, 0 with warnings, 0 failed"
expect "--resume after a cancelled final job: the message" err.txt "quenlor-batch: the batch of the Slurm jobs $sub_array and $sub_final in e-out/$e_stage did not finish its books (its final job did not end its work): what it committed is kept, the rest did not run"
[ -z "$(ran e)" ] || fail "--resume after a cancelled final job ran $(ran e)"
committed e-out

# ---- the summary's directory gone before the final job: said, not lost ----
recordings g g1.r1 g2.r1
echo wait > gates/g1.r1
gone='gone %j dir'
mkdir "$gone"
rc=0
(cd "$gone" && "$batch" --slurm -j 1 --quenlor "$gq" -o ../g-out ../g/g1.r1 ../g/g2.r1 > ../g.sub 2> ../g.err < /dev/null) || rc=$?
[ "$rc" -eq 0 ] || { cat g.err; fail "the batch submitted from $gone: status $rc"; }
submitted g.sub
held g1.r1
rmdir "$gone"
touch gates/g1.r1.go
slurm_wait_until "the final job of a batch whose summary has nowhere to go" 60 slurm_job_state_is "$sub_final" FAILED
g_stage=$(cd g-out && echo .quenlor-batch.*)
expect "the summary that has nowhere to go: Slurm's output of the final job" "g-out/$g_stage/slurm/final-slurm.out" \
    "quenlor-batch: cannot write the summary into $work/$gone (No such file or directory): it is in $work/g-out/$g_stage/slurm/final.log"
expect "the summary that has nowhere to go: kept" "g-out/$g_stage/slurm/final.log" "2 recordings, 2 analysed, 0 with warnings, 0 failed"
forget_runs g
run_batch --resume --quenlor "$gq" -o g-out g/g1.r1 g/g2.r1
[ "$rc" -eq 0 ] && [ "$(cat out.txt)" = "2 recordings, 2 analysed, 0 with warnings, 0 failed" ] && [ ! -s err.txt ] ||
    { cat err.txt; fail "--resume after a summary that had nowhere to go: status $rc, $(cat out.txt)"; }
[ -z "$(ran g)" ] || fail "--resume after a summary that had nowhere to go ran $(ran g)"
committed g-out

# ---- --wait stopped by a signal: the jobs are cancelled ----
recordings f f1.r1 f2.r1 f3.r1 f4.r1
echo hang > gates/f2.r1
set -m
start_batch f --slurm --wait -j 1 --quenlor "$gq" -o f-out f/*
set +m
held f2.r1
f_final=$(final_of "$held_array")
kill -TERM "$batch_pid"
end_batch
[ "$rc" -eq 143 ] || { cat f.err; fail "--wait stopped by SIGTERM: status $rc"; }
expect "--wait stopped by SIGTERM: the summary" f.out "4 recordings, 1 analysed, 0 with warnings, 0 failed, interrupted, 3 not run"
[ ! -s f.err ] || { cat f.err; fail "--wait stopped by SIGTERM: messages"; }
[ "$(slurm_job_state "${held_array}_0")" = CANCELLED ] && [ "$(slurm_job_state "$f_final")" = CANCELLED ] ||
    fail "--wait stopped by SIGTERM: the jobs are $(slurm_job_state "${held_array}_0") and $(slurm_job_state "$f_final")"
committed f-out
rm gates/f2.r1
forget_runs f
run_batch --resume --slurm --wait -j 1 --quenlor "$gq" -o f-out f/*
[ "$rc" -eq 0 ] && [ "$(cat out.txt)" = "4 recordings, 4 analysed, 0 with warnings, 0 failed" ] ||
    { cat err.txt; fail "--resume --slurm after a stopped --wait: status $rc, $(cat out.txt)"; }
[ "$(ran f | tr '\n' ' ')" = "f2.r1 f3.r1 f4.r1 " ] || fail "--resume --slurm after a stopped --wait ran $(ran f)"
committed f-out

# ---- refusals ----
jobs_before=$(squeue -h -t all -o %i | wc -l)
refused <<'TABLE'
--slurm -S : -o nx tl/tl1.r1|quenlor-batch: --slurm runs on the nodes of the cluster: it takes no -S
--wait -o nx tl/tl1.r1|quenlor-batch: --wait needs --slurm
--partition main -o nx tl/tl1.r1|quenlor-batch: --partition needs --slurm
--slurm --sbatch-option --array=0-3 -o nx tl/tl1.r1|quenlor-batch: --sbatch-option --array=0-3: quenlor-batch gives sbatch its --array itself
--slurm --sbatch-option --dep=afterok:1 -o nx tl/tl1.r1|quenlor-batch gives sbatch its --dependency itself
--slurm --sbatch-option -onx.out -o nx tl/tl1.r1|quenlor-batch gives sbatch its -o itself
--slurm --sbatch-option --wrap=true -o nx tl/tl1.r1|quenlor-batch gives sbatch its --wrap itself
--slurm --sbatch-option tl/tl1.r1 -o nx tl/tl1.r1|quenlor-batch: --sbatch-option tl/tl1.r1: not an option of sbatch (give an option with its value, --name=value)
--slurm --sbatch-option -- -o nx tl/tl1.r1|quenlor-batch: --sbatch-option --: not an option of sbatch
--slurm --sbatch-option --partition -o nx tl/tl1.r1|sbatch: error: invalid partition specified: --
--slurm --partition no-such-partition -o nx tl/tl1.r1|quenlor-batch: sbatch did not take the batch (status 1): nothing was submitted
--slurm --time soon -o nx tl/tl1.r1|quenlor-batch: sbatch did not take the batch (status 255): nothing was submitted
TABLE
[ ! -e nx ] || fail "a refused batch left its output directory"
grep -q "Invalid --time" err.txt || { cat err.txt; fail "sbatch's own reason was not shown"; }
[ "$(squeue -h -t all -o %i | wc -l)" -eq "$jobs_before" ] || fail "a refused batch submitted a job"
# The local batch's refusals, word for word.
mkdir -p same2
cp tl/tl1.r1 same2/cap
echo notes > same2/cap.log
cp tl/tl2.r1 same2/x.r1
mkdir -p dup/a dup/b
cp tl/tl1.r1 dup/a/x.r1
cp tl/tl2.r1 dup/b/x.r1
while IFS='|' read -r -a argv; do
    run_batch "${argv[@]}"
    cp err.txt local-refusal
    local_rc=$rc
    run_batch --slurm "${argv[@]}"
    [ "$rc" -eq "$local_rc" ] && [ "$rc" -eq 1 ] && [ ! -s out.txt ] || fail "--slurm ${argv[*]}: status $rc"
    cmp -s local-refusal err.txt || { diff local-refusal err.txt || true; fail "--slurm ${argv[*]}: another refusal"; }
done <<'TABLE'
-o|same2|same2/cap|same2/x.r1
-o|dupout|dup/a/x.r1|dup/b/x.r1
-o|tty-out|tty-out/manifest|tty/t1.r1
TABLE
[ "$(squeue -h -t all -o %i | wc -l)" -eq "$jobs_before" ] || fail "a refused batch submitted a job"

# ---- --report: a batch stopped before its report leaves a page that says so ----
recordings p p1.r1 p2.r1 p3.r1
run_batch --slurm --wait --report --quenlor "$gq" -o p-out p/*
[ "$rc" -eq 0 ] || { cat err.txt; fail "a --report batch through Slurm: status $rc"; }
pending_js="p-out/report/data/pending.js"
grep -q '= null;' "$pending_js" || fail "a whole report says it is older than its batch: $(cat "$pending_js")"
cp p-out/index.html index.before
touch p/*
echo hang > gates/p2.r1
run_batch --slurm -j 1 --report --quenlor "$gq" -o p-out p/*
[ "$rc" -eq 0 ] || { cat err.txt; fail "the second --report batch was not submitted: status $rc"; }
cp out.txt p.sub
submitted p.sub
held p2.r1
grep -q '{"started": *[0-9.]*}' "$pending_js" || fail "the page was not marked older than its batch: $(cat "$pending_js")"
scancel "$sub_final" "$sub_array"
slurm_wait_until "the stopped --report batch's final job" 60 slurm_job_state_is "$sub_final" CANCELLED
slurm_wait_until "the stopped --report batch's task" 60 slurm_job_state_is "${sub_array}_0" CANCELLED
grep -q '{"started": *[0-9.]*}' "$pending_js" && cmp -s index.before p-out/index.html ||
    fail "the report of a stopped batch no longer says it is older than its batch"
rm gates/p2.r1
forget_runs p
run_batch --resume --report --quenlor "$gq" -o p-out p/*
[ "$rc" -eq 0 ] || { cat err.txt; fail "--resume --report after a stopped batch: status $rc"; }
grep -q '= null;' "$pending_js" || fail "the report made anew still says it is older than its batch"
[ "$(ran p | tr '\n' ' ')" = "p2.r1 p3.r1 " ] || fail "--resume --report after a stopped batch ran $(ran p)"

# ---- the time limit's kill, and --resume through Slurm ----
slurm_wait_until "the summary of the time-limited batch" 120 test -e "quenlor-batch-$tl_final.out"
[ "$(slurm_job_state "${tl_array}_0")" = TIMEOUT ] || fail "the time-limited task is $(slurm_job_state "${tl_array}_0")"
expect "a task killed by its time limit: the summary" "quenlor-batch-$tl_final.out" "quenlor-batch: array task 0 (job ${tl_array}_0) was killed by its time limit; its recordings that had not ended did not run
quenlor-batch: the array's tasks ended before one of its jobs was taken; their 2 recordings did not run
6 recordings, 2 analysed, 0 with warnings, 0 failed, 4 not run"
committed tl-out
[ "$(notrun tl-out | tr '\n' ' ')" = "tl3.r1 tl4.r1 tl5.r1 tl6.r1 " ] || fail "the time-limited batch: not run $(notrun tl-out)"
rm gates/tl3.r1
forget_runs tl
run_batch --resume --slurm --wait --quenlor "$gq" -o tl-out tl/*
[ "$rc" -eq 0 ] && [ "$(cat out.txt)" = "6 recordings, 6 analysed, 0 with warnings, 0 failed" ] ||
    { cat err.txt; fail "--resume --slurm after a time limit: status $rc, $(cat out.txt)"; }
[ "$(ran tl | tr '\n' ' ')" = "tl3.r1 tl4.r1 tl5.r1 tl6.r1 " ] || fail "--resume --slurm after a time limit ran $(ran tl)"
committed tl-out
echo "faults through Slurm keep every committed result, say what did not run, and --resume runs the rest"
