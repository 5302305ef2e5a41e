# shellcheck shell=bash
# shellcheck disable=SC2034 # the slurm_ variables are the caller's to read
# A one-node Slurm cluster of a test's own, for the tests of quenlor-batch's
# Slurm engine: a munged with its own key and socket, a slurmctld and a
# slurmd on free ports of 127.0.0.1, and their state, spool, log and pid
# files and slurm.conf, all in one directory of the cluster's own. Nothing
# outside it is written: the Slurm commands find the cluster through
# SLURM_CONF, and the cluster finds munged through the socket that
# slurm.conf names.
#
# Sourced by a test that runs as root and sets -euo pipefail:
#   slurm_cluster_start [CPUS [LINE...]]  starts the cluster and waits until
#       its node takes jobs; the node has CPUS CPUs, by default as many as
#       the caller's own affinity set has; each LINE is added to slurm.conf
#       (SchedulerParameters=batch_sched_delay=0, say). Exits 77 with its
#       reason where a command of slurm-wlm or munge is missing or the
#       caller is not root.
#       Exports SLURM_CONF (and unsets the caller's other SLURM_, SBATCH_ ...
#       variables, which would steer the commands elsewhere); sets
#       slurm_dir (the cluster's directory), slurm_partition (the default
#       and only partition), slurm_node, slurm_cpus, slurm_kill_wait (the
#       cluster's KillWait, in seconds: a job that is stopped has its
#       SIGTERM, and its SIGKILL when it is still there that much later;
#       slurmd waits five seconds at least) and slurm_start_ms (how long the
#       start took).
#   slurm_cluster_stop  cancels every job, waits for their job steps to end,
#       stops slurmd, slurmctld and munged by pid (SIGKILL after ten seconds
#       each), kills any step left over with what it runs, and removes the
#       cluster's directory. Call it from the test's exit trap; it does
#       nothing when no cluster runs. A guard process started with the
#       cluster does the same within a second of the test's shell ending
#       without it (killed by a timeout, say).
#   slurm_cluster_stepds  the pids of the cluster's job steps (slurmstepd).
#   slurm_cluster_logs  prints the end of each daemon's log, for a failure.
#   slurm_literal_path VAR PATH  sets VAR to PATH as sbatch's --output and
#       --error read it back literally.

slurm_fixture=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/slurm_cluster.sh
slurm_dir=
slurm_partition=main
slurm_node=node1
slurm_kill_wait=5

# _slurm_stat PID: sets _slurm_state, _slurm_ppid and _slurm_starttime from
# /proc/PID/stat (the fields after the command name, which may hold spaces
# and parentheses); fails when there is no such process.
_slurm_stat() {
    local stat fields
    stat=$(cat "/proc/$1/stat" 2> /dev/null) || return 1
    read -r -a fields <<< "${stat##*) }"
    _slurm_state=${fields[0]}
    _slurm_ppid=${fields[1]}
    _slurm_starttime=${fields[19]}
}

# _slurm_record DIR NAME PID: notes the process that DIR's cluster started
# as NAME, with its start time, so that it is signalled only while that
# same process lives.
_slurm_record() {
    _slurm_stat "$3" || return 0
    echo "$3 $_slurm_starttime" > "$1/pids/$2"
}

# _slurm_recorded DIR NAME: prints the pid noted as NAME while that process
# lives (a zombie counts as ended); prints nothing otherwise.
_slurm_recorded() {
    local pid start
    read -r pid start 2> /dev/null < "$1/pids/$2" || return 0
    _slurm_stat "$pid" || return 0
    [ "$_slurm_starttime" = "$start" ] && [ "$_slurm_state" != Z ] || return 0
    echo "$pid"
}

# _slurm_stop_recorded DIR NAME: SIGTERM to NAME's process, SIGKILL after ten
# seconds; returns when it has ended (or ten seconds after the SIGKILL).
_slurm_stop_recorded() {
    local pid k
    pid=$(_slurm_recorded "$1" "$2")
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2> /dev/null || true
    for ((k = 0; k < 200; k++)); do
        [ -n "$(_slurm_recorded "$1" "$2")" ] || break
        [ "$k" -ne 100 ] || kill -KILL "$pid" 2> /dev/null || true
        sleep 0.1
    done
    # Reaps it when it is this shell's child.
    wait "$pid" 2> /dev/null || true
}

# _slurm_stepds CONF: the pids of the job steps of the cluster of CONF. slurmd
# hands its SLURM_CONF on to each slurmstepd it starts; these detach from
# slurmd and would outlive it.
_slurm_stepds() {
    local p pid
    for p in /proc/[0-9]*; do
        pid=${p#/proc/}
        [ "$(cat "$p/comm" 2> /dev/null)" = slurmstepd ] || continue
        { tr '\0' '\n' < "$p/environ"; } 2> /dev/null | grep -qxF "SLURM_CONF=$1" && echo "$pid"
    done
    return 0
}

slurm_cluster_stepds() {
    [ -n "$slurm_dir" ] || return 0
    _slurm_stepds "$slurm_dir/etc/slurm.conf"
}

# _slurm_kill_trees PID...: SIGKILL to each process and all its descendants.
_slurm_kill_trees() {
    local -A children=()
    local p pid queue=("$@") victims=()
    for p in /proc/[0-9]*; do
        pid=${p#/proc/}
        _slurm_stat "$pid" || continue
        children[$_slurm_ppid]+=" $pid"
    done
    while [ ${#queue[@]} -gt 0 ]; do
        pid=${queue[0]}
        queue=("${queue[@]:1}")
        victims+=("$pid")
        # shellcheck disable=SC2206 # the list is pids separated by spaces
        queue+=(${children[$pid]:-})
    done
    [ ${#victims[@]} -eq 0 ] || kill -KILL "${victims[@]}" 2> /dev/null || true
}

# _slurm_stop_dir DIR: stops the cluster of DIR, whoever calls it (the test
# or its guard), and removes DIR.
_slurm_stop_dir() {
    local dir=$1 conf k left
    [ -d "$dir/pids" ] || return 0
    conf=$dir/etc/slurm.conf
    if [ -n "$(_slurm_recorded "$dir" slurmctld)" ]; then
        SLURM_CONF=$conf timeout 10 scancel --user="$(id -un)" < /dev/null > /dev/null 2>&1 || true
    fi
    # A cancelled job step ends within the cluster's KillWait and a few
    # seconds of bookkeeping; the time-out is for a step that hangs.
    for ((k = 0; k < 150; k++)); do
        left=$(_slurm_stepds "$conf")
        [ -n "$left" ] || break
        sleep 0.1
    done
    _slurm_stop_recorded "$dir" slurmd
    _slurm_stop_recorded "$dir" slurmctld
    left=$(_slurm_stepds "$conf")
    # shellcheck disable=SC2086 # pids one a line
    [ -z "$left" ] || _slurm_kill_trees $left
    _slurm_stop_recorded "$dir" munged
    rm -rf "$dir"
}

# slurm_cluster_guard DIR OWNER START: run in a process of its own; once the
# process OWNER that started at START has ended, stops DIR's cluster.
slurm_cluster_guard() {
    _slurm_record "$1" guard "$BASHPID"
    while [ -d "$1/pids" ] && _slurm_stat "$2" && [ "$_slurm_starttime" = "$3" ] && [ "$_slurm_state" != Z ]; do
        sleep 1
    done
    _slurm_stop_dir "$1"
}

slurm_cluster_stop() {
    [ -n "$slurm_dir" ] || return 0
    local guard start
    read -r guard start 2> /dev/null < "$slurm_dir/pids/guard" || guard=
    # The guard stays until the cluster is down: it finishes the stop should
    # this shell be killed on the way.
    _slurm_stop_dir "$slurm_dir"
    slurm_dir=
    if [ -n "$guard" ] && _slurm_stat "$guard" && [ "$_slurm_starttime" = "$start" ]; then
        kill -KILL "$guard" 2> /dev/null || true
    fi
}

# slurm_wait_until WHAT SECONDS COMMAND...: polls COMMAND every tenth of a
# second until it succeeds; after SECONDS it calls the test's own fail. A
# guard against a case that never ends, not a bound on speed.
slurm_wait_until() {
    local what=$1 limit=$(($2 * 10)) k
    shift 2
    for ((k = 0; k < limit; k++)); do
        "$@" && return 0
        sleep 0.1
    done
    fail "$what: not within $((limit / 10)) s"
}

# slurm_job_state JOB: the job's state as squeue shows it, finished jobs
# included; slurm_job_state_is JOB STATE: whether it is STATE.
slurm_job_state() { squeue -h -t all -j "$1" -o %T 2> /dev/null; }
slurm_job_state_is() { [ "$(slurm_job_state "$1")" = "$2" ]; }

slurm_cluster_logs() {
    [ -n "$slurm_dir" ] || return 0
    local f
    for f in "$slurm_dir"/log/*; do
        [ -s "$f" ] || continue
        echo "--- ${f##*/}:"
        tail -n 20 "$f"
    done
}

slurm_literal_path() {
    # sbatch replaces %j, %A, %a and the like in an output path and reads
    # %% as %; a path that holds a backslash has no replacements, and there
    # each backslash makes the next character literal.
    case $2 in
        *\\*) printf -v "$1" '%s' "${2//\\/\\\\}" ;;
        *) printf -v "$1" '%s' "${2//%/%%}" ;;
    esac
}

# _slurm_ports_in_use: the local TCP ports in use on this machine, one a line.
_slurm_ports_in_use() {
    local f sl local_address rest
    for f in /proc/net/tcp /proc/net/tcp6; do
        [ -r "$f" ] || continue
        while read -r sl local_address rest; do
            [ "$sl" != sl ] || continue
            echo $((16#${local_address##*:}))
        done < "$f"
    done
}

# _slurm_free_port_pair: a port P such that P and P+1 are free, at random
# in 20000-59999.
_slurm_free_port_pair() {
    local used port k
    used=$(_slurm_ports_in_use | sort -u)
    for ((k = 0; k < 100; k++)); do
        port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
        grep -qxE "$port|$((port + 1))" <<< "$used" || break
    done
    echo "$port"
}

# _slurm_write_conf DIR PORT CPUS MEMORY [LINE...]: DIR's slurm.conf,
# slurmctld on PORT, slurmd on PORT+1, the LINEs at the end.
_slurm_write_conf() {
    local dir=$1 host
    host=$(hostname -s)
    cat > "$dir/etc/slurm.conf" <<EOF
# A one-node test cluster; every file it keeps is under $dir.
ClusterName=quenlortest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$2
SlurmdPort=$(($2 + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/run/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
PlugStackConfig=$dir/etc/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
MailProg=/bin/true
SwitchType=switch/none
ReturnToService=2
KillWait=$slurm_kill_wait
MaxArraySize=100001
MaxJobCount=200000
SlurmctldDebug=info
SlurmdDebug=info
NodeName=$slurm_node NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$3 RealMemory=$4 State=UNKNOWN
PartitionName=$slurm_partition Nodes=$slurm_node Default=YES MaxTime=INFINITE State=UP
EOF
    shift 4
    [ $# -eq 0 ] || printf '%s\n' "$@" >> "$dir/etc/slurm.conf"
    : > "$dir/etc/plugstack.conf"
}

# _slurm_wait_for DIR DAEMON CHECK...: waits until the command CHECK
# succeeds (60 seconds at most); fails at once when DAEMON has ended.
_slurm_wait_for() {
    local dir=$1 daemon=$2 k
    shift 2
    for ((k = 0; k < 600; k++)); do
        ! "$@" < /dev/null > /dev/null 2>&1 || return 0
        [ -n "$(_slurm_recorded "$dir" "$daemon")" ] || return 1
        sleep 0.1
    done
    return 1
}

# A client retries a refused connection for seconds: a short time-out lets
# the wait notice a daemon that has ended.
_slurm_ctld_up() { timeout 2 scontrol ping | grep -q " is UP"; }
_slurm_node_idle() { [ "$(timeout 2 sinfo -h -n "$slurm_node" -o %T)" = idle ]; }

# _slurm_start_daemon DIR NAME COMMAND...: COMMAND in the background, its
# output in DIR/log/NAME.out, its pid noted as NAME.
_slurm_start_daemon() {
    local dir=$1 name=$2
    shift 2
    "$@" < /dev/null > "$dir/log/$name.out" 2>&1 &
    _slurm_record "$dir" "$name" $!
}

slurm_cluster_start() {
    local cmd dir memory port k t0 started=0
    for cmd in munged mungekey munge unmunge slurmctld slurmd sbatch squeue scontrol scancel sinfo setsid timeout; do
        command -v "$cmd" > /dev/null 2>&1 ||
            { echo "$cmd is missing (the Debian packages slurm-wlm and munge; test.sh installs them)"; exit 77; }
    done
    [ "$(id -u)" -eq 0 ] || { echo "a Slurm cluster of the test's own needs root (slurmd runs the jobs)"; exit 77; }
    t0=${EPOCHREALTIME/./}
    slurm_cpus=${1:-$(nproc)}
    [ $# -eq 0 ] || shift
    memory=$(slurmd -C < /dev/null | sed -n 's/.* RealMemory=\([0-9]*\).*/\1/p')
    [ -n "$memory" ] || { echo "slurm_cluster_start: slurmd -C names no RealMemory" >&2; return 1; }

    # The commands reach this cluster alone.
    # shellcheck disable=SC2046 # names of variables
    unset $(compgen -e | grep -E '^(SLURM|SBATCH|SALLOC|SRUN|SQUEUE|SCANCEL|SCONTROL|SINFO|SACCT|SPANK)_') 2> /dev/null || true

    # Under /tmp: a short path, so that the unix sockets under it stay within
    # their length, and directories open to everyone on the way, as munged
    # wants them for its socket (and its key's directory its own alone).
    dir=$(mktemp -d /tmp/qslurm.XXXXXX)
    slurm_dir=$dir
    chmod 755 "$dir"
    mkdir -m 755 "$dir/etc" "$dir/run" "$dir/log" "$dir/spool"
    mkdir -m 700 "$dir/munge" "$dir/state" "$dir/pids"
    (setsid bash -c '. "$1"; shift; slurm_cluster_guard "$@"' _ "$slurm_fixture" "$dir" "$$" \
        "$(_slurm_stat $$ && echo "$_slurm_starttime")" < /dev/null > /dev/null 2>&1 &)

    mungekey --create --keyfile="$dir/munge/munge.key" > "$dir/log/mungekey.out" 2>&1
    _slurm_start_daemon "$dir" munged munged --foreground --socket="$dir/run/munge.socket" \
        --key-file="$dir/munge/munge.key" --pid-file="$dir/munge/munged.pid" \
        --seed-file="$dir/munge/munged.seed"
    for ((k = 0; k < 300; k++)); do
        munge -n -S "$dir/run/munge.socket" < /dev/null 2> /dev/null |
            unmunge -S "$dir/run/munge.socket" > /dev/null 2>&1 && break
        [ -n "$(_slurm_recorded "$dir" munged)" ] || break
        sleep 0.1
    done
    if [ $k -eq 300 ] || [ -z "$(_slurm_recorded "$dir" munged)" ]; then
        echo "slurm_cluster_start: munged did not start" >&2
        slurm_cluster_logs >&2
        return 1
    fi

    export SLURM_CONF=$dir/etc/slurm.conf
    # Another test may take the ports between the choice and the start:
    # then the start is tried again on others.
    for _ in 1 2 3 4 5; do
        port=$(_slurm_free_port_pair)
        _slurm_write_conf "$dir" "$port" "$slurm_cpus" "$memory" "$@"
        _slurm_start_daemon "$dir" slurmctld slurmctld -D -f "$SLURM_CONF"
        if _slurm_wait_for "$dir" slurmctld _slurm_ctld_up; then
            _slurm_start_daemon "$dir" slurmd slurmd -D -f "$SLURM_CONF" -N "$slurm_node"
            if _slurm_wait_for "$dir" slurmd _slurm_node_idle; then
                started=1
                break
            fi
        fi
        _slurm_stop_recorded "$dir" slurmd
        _slurm_stop_recorded "$dir" slurmctld
        grep -qsi "address already in use" "$dir"/log/slurm*.log "$dir"/log/slurm*.out || break
        rm -rf "${dir:?}"/state/* "${dir:?}"/spool/* "${dir:?}"/log/slurm*
    done
    if [ "$started" -eq 0 ]; then
        echo "slurm_cluster_start: the cluster did not start" >&2
        slurm_cluster_logs >&2
        return 1
    fi
    slurm_start_ms=$(((${EPOCHREALTIME/./} - t0) / 1000))
}
