# An sshd of a test's (or a benchmark's) own on 127.0.0.1, sourced by the
# quenlor-batch tests and bench/batch_remote.sh: host and client keys made in
# a folder of the caller's, a configuration of its own, the sessions' home
# there too (so parallel's working folders, ~/.parallel/tmp, are this run's
# alone), and no change to the machine's ssh set-up. It is stopped by its
# process number.
#   start_sshd DIR   starts it; sets sshd_pid, port, port2 (a second port
#                    of the same sshd), user and ssh_cmd (the ssh command and
#                    its options, without the host); or prints why it cannot
#                    and returns 77. A caller's function sshd_extra_config,
#                    when defined, prints lines for the end of the
#                    configuration (Match blocks), given the two ports.
#   stop_sshd        stops it.
# shellcheck shell=bash

# shellcheck disable=SC2034 # the caller's to use
{
    sshd_pid=''
    port=''
    port2=''
    user=''
    ssh_cmd=''
}

start_sshd() {
    local dir=$1 sshd started=0
    sshd=$(command -v sshd || echo /usr/sbin/sshd)
    [ -x "$sshd" ] || { echo "sshd is not installed (Debian: openssh-server)"; return 77; }
    command -v rsync >/dev/null || { echo "rsync is not installed"; return 77; }
    if [ ! -d /run/sshd ]; then
        # sshd's privilege-separation directory, which its service makes at boot.
        [ "$(id -u)" -eq 0 ] || { echo "/run/sshd is missing and we are not root"; return 77; }
        mkdir -p /run/sshd && chmod 755 /run/sshd
    fi
    mkdir -p "$dir/rhome"
    ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key" < /dev/null
    ssh-keygen -q -t ed25519 -N '' -f "$dir/client_key" < /dev/null
    cp "$dir/client_key.pub" "$dir/authorized_keys"
    user=$(id -un)
    sshd_pid=
    for _ in 1 2 3 4 5; do
        port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
        port2=$((port + 1))
        {
            cat <<EOF
Port $port
Port $port2
ListenAddress 127.0.0.1
HostKey $dir/host_key
AuthorizedKeysFile $dir/authorized_keys
PidFile $dir/sshd.pid
StrictModes no
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
MaxStartups 100
MaxSessions 100
SetEnv HOME=$dir/rhome
ForceCommand cd $dir/rhome && exec "\$SHELL" -c "\$SSH_ORIGINAL_COMMAND"
EOF
            if declare -F sshd_extra_config >/dev/null; then
                sshd_extra_config "$port" "$port2"
            fi
        } > "$dir/sshd_config"
        "$sshd" -D -e -f "$dir/sshd_config" 2> "$dir/sshd.log" < /dev/null &
        sshd_pid=$!
        ssh_cmd="ssh -p $port -i $dir/client_key -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -o LogLevel=ERROR"
        for _ in $(seq 50); do
            if $ssh_cmd -n "$user@127.0.0.1" true 2>/dev/null; then
                started=1
                break
            fi
            kill -0 "$sshd_pid" 2>/dev/null || break
            sleep 0.1
        done
        [ "$started" -eq 0 ] || return 0
        stop_sshd
    done
    echo "could not run an sshd of our own on 127.0.0.1:"
    cat "$dir/sshd.log"
    return 77
}

stop_sshd() {
    if [ -n "${sshd_pid:-}" ]; then
        kill "$sshd_pid" 2>/dev/null || true
        wait "$sshd_pid" 2>/dev/null || true
        sshd_pid=
    fi
}
