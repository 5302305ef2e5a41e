#!/usr/bin/env bash
# The jobs that test_slurm_cluster.sh submits to its Slurm cluster. Each
# notes what it saw in files of DIR, on the filesystem that the test and
# the jobs share; times are bash's EPOCHREALTIME, in microseconds. A run is
# ${SLURM_RESTART_COUNT:-0}: 0 on a task's first run, 1 after a requeue.
#   task DIR ROLE...  an array task, in the role at its SLURM_ARRAY_TASK_ID
#       in the list: "quick" commits DIR/done.ID and ends; "stay" stays
#       until it is stopped (cancelled, killed at its time limit); "requeue"
#       stays on its first run and is quick on a later one. A task notes
#       its start in start.ID.RUN and prints "task ID run RUN"; one that
#       stays starts a child process, which notes its start in
#       child-start.ID.RUN. A task that is stopped notes the SIGTERM in
#       term.ID.RUN, that of its child in child-term.ID.RUN, and then
#       carries on, noting the time in alive.ID.RUN every tenth of a second,
#       until the SIGKILL.
#   final DIR ARRAY  the job after the array: notes its start in
#       final.start and the array's tasks and their states (squeue) in
#       final.states.
#   args DIR ARG...  notes its arguments, NUL-separated, in DIR/argv, and its
#       job name, partition, account and working directory in name,
#       partition, account and pwd; ends with status 3.
set -euo pipefail

now() { echo "${EPOCHREALTIME/./}"; }

# commit FILE TEXT: FILE holds the line TEXT, written beside it and renamed.
commit() {
    printf '%s\n' "$2" > "$1.tmp"
    mv -f "$1.tmp" "$1"
}

mode=$1
dir=$2
shift 2
case $mode in
    task)
        id=$SLURM_ARRAY_TASK_ID
        run=${SLURM_RESTART_COUNT:-0}
        roles=("$@")
        role=${roles[$id]}
        commit "$dir/start.$id.$run" "$(now)"
        echo "task $id run $run"
        if [ "$role" = requeue ]; then
            role=quick
            [ "$run" -ne 0 ] || role=stay
        fi
        if [ "$role" = stay ]; then
            on_term() {
                commit "$dir/term.$id.$run" "$(now)"
                # The SIGKILL may reach the sleep before this shell: the
                # shell then carries on until its own.
                while :; do
                    now >> "$dir/alive.$id.$run"
                    sleep 0.1 || :
                done
            }
            trap on_term TERM
            # A child process that notes its SIGTERM, and once it is ready
            # for it, its start in child-start.ID.RUN.
            # shellcheck disable=SC2016 # the child's own script
            bash -c 'trap "echo \"\${EPOCHREALTIME/./}\" > \"\$1/child-term.\$2\"; exit 0" TERM
                echo "${EPOCHREALTIME/./}" > "$1/child-start.$2"
                sleep 600 & wait' child "$dir" "$id.$run" &
            while :; do
                wait || true
                sleep 0.1
            done
        fi
        commit "$dir/done.$id" "task $id of $SLURM_ARRAY_JOB_ID run $run"
        ;;
    final)
        commit "$dir/final.start" "$(now)"
        squeue -h -r -t all -j "$1" -o '%i %T' | sort > "$dir/final.states.tmp"
        mv -f "$dir/final.states.tmp" "$dir/final.states"
        ;;
    args)
        printf '%s\0' "$@" > "$dir/argv"
        printf '%s' "$SLURM_JOB_NAME" > "$dir/name"
        printf '%s' "$SLURM_JOB_PARTITION" > "$dir/partition"
        printf '%s' "${SLURM_JOB_ACCOUNT-}" > "$dir/account"
        printf '%s' "$PWD" > "$dir/pwd"
        echo "args job $SLURM_JOB_ID"
        exit 3
        ;;
    *)
        echo "probe_job.sh: unknown mode $mode" >&2
        exit 2
        ;;
esac
