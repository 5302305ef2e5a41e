#!/usr/bin/env bash
# The one-node Slurm cluster of slurm_cluster.sh, and on it each thing that
# quenlor-batch's Slurm engine stands on: a job array whose tasks see their
# SLURM_ARRAY_TASK_ID and write on the shared filesystem; scancel of one
# element; one killed at its time limit; one requeued while it runs, so that
# it runs twice; a job after the array (--dependency=afterany) that starts
# only once every task has ended, the cancelled and the killed ones too;
# its end seen by sbatch --wait, by squeue and by scontrol (there is no
# accounting: sacct refuses); sbatch's options and the script's arguments
# passed as an argument vector, with hostile names, and output paths that
# sbatch takes literally; sbatch's refusals; nothing written in the system's
# Slurm and munge places; every daemon gone after the stop. The jobs are
# probe_job.sh. Prints how long each step took.
# Usage: test_slurm_cluster.sh
set -euo pipefail
# No test reads the standard input of whoever runs it.
exec < /dev/null
here=$(cd "$(dirname "$0")" && pwd)
job=$here/probe_job.sh
# shellcheck source-path=SCRIPTDIR source=slurm_cluster.sh
. "$here/slurm_cluster.sh"

work=
cleanup() {
    slurm_cluster_stop
    [ -z "$work" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "FAIL: $*" >&2
    slurm_cluster_logs >&2
    exit 1
}

now_us() { echo "${EPOCHREALTIME/./}"; }

# took WHAT FROM [TO]: prints how long WHAT took, from the time FROM to TO
# (now by default), both in microseconds.
took() {
    local to=${3:-$(now_us)}
    printf '%-64s %7d ms\n' "$1" $(((to - $2) / 1000))
}

# field JOB NAME: the value of NAME in scontrol's record of JOB.
field() {
    scontrol show job -o "$1" | tr ' ' '\n' | sed -n "s/^$2=//p" | head -n 1
}

# expect WHAT ACTUAL EXPECTED
expect() {
    [ "$2" = "$3" ] || fail "$1: \"$2\", expected \"$3\""
}

work=$(mktemp -d)
cd "$work"
touch before
slurm_cluster_start
took "cluster start ($slurm_cpus CPUs, munged, slurmctld, slurmd)" 0 $((slurm_start_ms * 1000))
ctld_start=$(($(now_us) - slurm_start_ms * 1000))

# The shared directory's name holds sbatch's replacement strings, shell
# syntax and a newline; sbatch reads it back from the --output path.
shared=$work/$'shared %j 100% $(touch pwned) "q" \'s\' *\n;line'
mkdir "$shared"
out=
slurm_literal_path out "$shared"

# The array: 0, 1 and 2 quick, 3 cancelled, 4 killed at its time limit, 5
# requeued; the quick ones first, so that on few CPUs the others do not hold
# them back. --time takes whole minutes: five seconds are one minute.
t=$(now_us)
array=$(sbatch --parsable --array=0-5 --time=0:05 --open-mode=append --job-name=probe \
    --output="$out/slurm-%A_%a.out" -- "$job" task "$shared" quick quick quick stay stay requeue)
took "sbatch of a six-task array" "$t"
[[ $array =~ ^[0-9]+$ ]] || fail "sbatch --parsable printed \"$array\""
submitted=$t

# The job after the array.
final=$(sbatch --parsable --dependency="afterany:$array" --output="$out/final.out" \
    -- "$job" final "$shared" "$array")
[[ $final =~ ^[0-9]+$ ]] || fail "sbatch --parsable printed \"$final\""
expect "the final job's state while the array runs" "$(slurm_job_state "$final")" PENDING
expect "the final job's reason" "$(squeue -h -j "$final" -o %r)" Dependency

for k in 0 1 2; do
    slurm_wait_until "task $k" 60 test -e "$shared/done.$k"
    expect "task $k's record" "$(cat "$shared/done.$k")" "task $k of $array run 0"
done
first=$(cat "$shared"/start.*.0 | sort -n | head -n 1)
took "array submitted to its first task's start" "$submitted" "$first"
took "array submitted to tasks 0, 1 and 2 done" "$submitted"

# Element 3: cancelled while it runs.
# A task that stays is ready for its signal once its child has started.
slurm_wait_until "task 3 starting" 60 test -e "$shared/child-start.3.0"
[ -n "$(slurm_cluster_stepds)" ] || fail "the fixture finds none of the cluster's job steps"
t=$(now_us)
scancel "${array}_3"
slurm_wait_until "task 3 cancelled" 60 slurm_job_state_is "${array}_3" CANCELLED
took "scancel of a running element to CANCELLED" "$t"

# Element 4: its limit, one minute from --time=0:05, lowered to nothing, so
# that slurmctld kills it at its next time-limit pass (every 30 s from its
# start) instead of one to one and a half minutes after the task's start.
slurm_wait_until "task 4 starting" 60 test -e "$shared/child-start.4.0"
expect "the time limit of --time=0:05" "$(field "${array}_4" TimeLimit)" 00:01:00
scontrol update JobId="${array}_4" TimeLimit=0
limited=$(now_us)

# Element 5: requeued while it runs. Slurm holds a requeued job for about two
# minutes (Reason BeginTime); StartTime=now lets it run at once.
slurm_wait_until "task 5 starting" 60 test -e "$shared/child-start.5.0"
t=$(now_us)
scontrol requeue "${array}_5"
requeue_pending() { [ "$(squeue -h -j "${array}_5" -o '%T %r' 2> /dev/null)" = "PENDING BeginTime" ]; }
slurm_wait_until "task 5 pending after its requeue" 60 requeue_pending
took "scontrol requeue of a running element to PENDING (BeginTime)" "$t"
scontrol update JobId="${array}_5" StartTime=now
slurm_wait_until "task 5's second run" 60 test -e "$shared/done.5"
took "scontrol requeue to the second run's end" "$t"
expect "task 5's record" "$(cat "$shared/done.5")" "task 5 of $array run 1"
expect "task 5's restarts" "$(field "${array}_5" Restarts)" 1

# Options and arguments, as an argument vector. A held job: a value that
# looks like an option stays a value in --name=value.
held=$(sbatch --parsable --hold --job-name=--array=0-9 --output=/dev/null -- "$job" args "$work")
expect "the held job's name" "$(field "$held" JobName)" --array=0-9
expect "the held job's array" "$(field "$held" ArrayJobId)" ""
expect "the held job's state" "$(slurm_job_state "$held")" PENDING
scancel "$held"
# A job with a partition, an account (the cluster keeps no accounts, so
# any name passes), a time limit, a hostile name, working directory and
# arguments; its output goes to a path with a backslash, where sbatch
# replaces nothing.
other=$work/$'back\\slash %A %% $(touch pwned)\nx'
mkdir "$other"
other_out=
slurm_literal_path other_out "$other/out %j.txt"
name=$'probe $(touch pwned); "q" \'a\' %j *'
argv=("$other" "" -o "--wrap=touch pwned" '$(touch pwned)' $'two\nlines' '*' "it's \"quoted\"" ';' '%j' '\')
# sbatch --wait prints the job id at once, then waits, and ends with the
# job's status.
t=$(now_us)
rc=0
sbatch --parsable --wait --partition="$slurm_partition" --account=quenlor-lab --time=5 \
    --job-name="$name" --chdir="$other" --output="$other_out" -- "$job" args "${argv[@]}" > args.id || rc=$?
took "sbatch --wait of one job, to its end" "$t"
args_id=$(cat args.id)
[[ $args_id =~ ^[0-9]+$ ]] || fail "sbatch --wait --parsable printed \"$args_id\""
expect "sbatch --wait's status (the job's)" "$rc" 3
expect "the job's exit code" "$(field "$args_id" ExitCode)" 3:0
expect "the job's state" "$(field "$args_id" JobState)" FAILED
took "the job's end to that of sbatch --wait" "$(stat -c %.6Y "$other/pwd" | tr -d .)"
printf '%s\0' "${argv[@]:1}" > expected.argv
cmp -s expected.argv "$other/argv" || fail "the job's arguments differ from those given"
expect "the job's name" "$(cat "$other/name")" "$name"
expect "the job's partition" "$(cat "$other/partition")" "$slurm_partition"
expect "the job's account" "$(cat "$other/account")" quenlor-lab
expect "the job's working directory" "$(cat "$other/pwd")" "$other"
expect "the job's output" "$(cat "$other/out %j.txt")" "args job $args_id"
expect "the job's time limit" "$(field "$args_id" TimeLimit)" 00:05:00

# Refusals: ARGS|STATUS|MESSAGE, ARGS split at spaces.
while IFS='|' read -r args status message; do
    read -r -a v <<< "$args"
    rc=0
    sbatch "${v[@]}" --output=/dev/null -- "$job" args "$work" > refused.out 2> refused.err || rc=$?
    [ "$rc" -eq "$status" ] || fail "sbatch $args: status $rc, expected $status"
    grep -qF -- "$message" refused.err || { cat refused.err; fail "sbatch $args: no \"$message\""; }
    [ ! -s refused.out ] || fail "sbatch $args printed on standard output"
done << 'EOF'
--partition=no-such-partition|1|sbatch: error: Batch job submission failed: Invalid partition name
--array=0-200000|1|sbatch: error: Batch job submission failed: Invalid job array
--time=soon|255|sbatch: error: Invalid --time
EOF
[ ! -e "$work/argv" ] || fail "a refused job ran"

# Element 4 killed at its time limit.
slurm_wait_until "task 4 killed at its time limit" 120 slurm_job_state_is "${array}_4" TIMEOUT
took "time limit lowered to TIMEOUT" "$limited"
took "cluster start to TIMEOUT (the first time-limit pass)" "$ctld_start"

# The final job, after every task; its end seen by polling squeue.
slurm_wait_until "the final job" 60 test -e "$shared/final.start"
started=$(cat "$shared/final.start")
slurm_wait_until "the final job's end" 60 slurm_job_state_is "$final" COMPLETED
took "final job's start to COMPLETED seen by squeue" "$started"
expect "the final job's exit code" "$(field "$final" ExitCode)" 0:0

# Every task had ended when the final job started: their states then, and
# their last notes older than its start.
printf "${array}_%s\n" "0 COMPLETED" "1 COMPLETED" "2 COMPLETED" "3 CANCELLED" "4 TIMEOUT" "5 COMPLETED" > expected.states
cmp -s expected.states "$shared/final.states" ||
    { diff expected.states "$shared/final.states" || true; fail "the array's states when the final job started"; }
squeue -h -r -t all -j "$array" -o '%i %T' | sort > states
cmp -s expected.states states || { diff expected.states states || true; fail "the array's states at the end"; }
last=$(cat "$shared"/start.* "$shared"/child-start.* "$shared"/term.* "$shared"/child-term.* "$shared"/alive.* |
    sort -n | tail -n 1)
[ "$last" -lt "$started" ] || fail "a task ran after the final job had started"
took "last task's last note to the final job's start" "$last" "$started"

# What a stopped task sees: a SIGTERM to the batch script and to its child,
# then KillWait seconds before the SIGKILL; and what its output file shows.
for k in 3.0 4.0 5.0; do
    for f in term child-term alive; do
        [ -s "$shared/$f.$k" ] || fail "task $k left no $f note"
    done
    took "task $k: SIGTERM to its last note before the SIGKILL" "$(cat "$shared/term.$k")" "$(tail -n 1 "$shared/alive.$k")"
done
for k in 0 1 2; do
    [ ! -e "$shared/term.$k.0" ] || fail "task $k, which ended by itself, had a SIGTERM"
done
for k in 3 4; do
    [ ! -e "$shared/done.$k" ] || fail "task $k, which was stopped, committed its record"
done
expect "task 3's exit code" "$(field "${array}_3" ExitCode)" 0:9
expect "task 4's exit code" "$(field "${array}_4" ExitCode)" 0:9
expect "task 4's reason" "$(field "${array}_4" Reason)" TimeLimit
stopped_line() {
    local k=$1 cause=$2 id
    id=$(field "${array}_$k" JobId)
    printf 'slurmstepd-%s: error: *** JOB %s ON %s CANCELLED AT ' "$slurm_node" "$id" "$slurm_node"
    printf '%s\n' "$cause"
}
output_is() {
    local k=$1 text
    shift
    text=$(sed -E 's/CANCELLED AT [0-9T:-]+ /CANCELLED AT /' "$shared/slurm-${array}_$k.out")
    expect "task $k's output file" "$text" "$(printf '%s\n' "$@")"
}
output_is 0 "task 0 run 0"
output_is 3 "task 3 run 0" "$(stopped_line 3 "***")"
output_is 4 "task 4 run 0" "$(stopped_line 4 "DUE TO TIME LIMIT ***")"
# --open-mode=append keeps the first run's output beside the second's.
output_is 5 "task 5 run 0" "$(stopped_line 5 "DUE TO JOB REQUEUE ***")" "task 5 run 1"

# No accounting here: sacct refuses, squeue and scontrol answer (above).
rc=0
sacct -j "$array" > sacct.out 2>&1 || rc=$?
[ "$rc" -ne 0 ] || fail "sacct succeeded on a cluster without accounting"
grep -q "accounting storage is disabled" sacct.out || { cat sacct.out; fail "sacct's refusal"; }

# No name became code; nothing was written in the system's Slurm and munge
# places.
[ -z "$(find "$work" -name pwned)" ] || fail "a name was run as a command"
system=()
for p in /etc/slurm /etc/munge /run/munge /var/run/munge /var/lib/munge /var/log/munge \
    /run/slurm* /var/run/slurm* /var/spool/slurm* /var/log/slurm* /var/lib/slurm*; do
    [ ! -e "$p" ] || system+=("$p")
done
if [ ${#system[@]} -gt 0 ]; then
    touched=$(find "${system[@]}" -newer before 2> /dev/null | head -n 5)
    [ -z "$touched" ] || fail "the cluster wrote in the system's places: $touched"
fi

# The stop: every daemon the fixture started has ended.
daemons=()
for name in munged slurmctld slurmd; do
    [ -n "$(_slurm_recorded "$slurm_dir" "$name")" ] || fail "$name had ended before the stop"
    daemons+=("$(cat "$slurm_dir/pids/$name")")
done
cluster=$slurm_dir
t=$(now_us)
slurm_cluster_stop
took "cluster stop" "$t"
for d in "${daemons[@]}"; do
    read -r pid start <<< "$d"
    if _slurm_stat "$pid" && [ "$_slurm_starttime" = "$start" ] && [ "$_slurm_state" != Z ]; then
        fail "process $pid ($(cat "/proc/$pid/comm" 2> /dev/null)) runs on after the stop"
    fi
done
[ ! -e "$cluster" ] || fail "the cluster's directory was left"
[ -z "$(_slurm_stepds "$cluster/etc/slurm.conf")" ] || fail "a job step runs on after the stop"
