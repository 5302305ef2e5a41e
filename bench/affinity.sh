# shellcheck shell=bash
# Sourced by the benchmark scripts and .ci/run: the CPUs this shell may run
# on, as `taskset -pc $$` lists them, so that a pinned measurement stays
# inside the caller's own set (a fixed CPU number overrides the caller's
# pinning and fails on a machine without that CPU).

# own_cpus: the CPUs of this shell's affinity set, one a line, ascending.
own_cpus() {
    local list part lo hi cpus=()
    list=$(taskset -pc $$) || return 1
    list=${list##*: }
    local IFS=,
    for part in $list; do
        if [[ $part =~ ^([0-9]+)-([0-9]+)$ ]]; then
            lo=${BASH_REMATCH[1]} hi=${BASH_REMATCH[2]}
        elif [[ $part =~ ^[0-9]+$ ]]; then
            lo=$part hi=$part
        else
            echo "own_cpus: cannot read the affinity list \"$list\"" >&2
            return 1
        fi
        mapfile -t -O "${#cpus[@]}" cpus < <(seq "$lo" "$hi")
    done
    [ ${#cpus[@]} -gt 0 ] || { echo "own_cpus: an empty affinity list" >&2; return 1; }
    printf '%s\n' "${cpus[@]}" | sort -n
}

# last_own_cpu: the last CPU of the set, for a measurement on one core.
last_own_cpu() {
    local cpus
    cpus=$(own_cpus) || return 1
    tail -n 1 <<<"$cpus"
}

# first_own_cpus N: the first N CPUs of the set (all of them when it has
# fewer), as a list for taskset -c.
first_own_cpus() {
    local cpus
    cpus=$(own_cpus) || return 1
    head -n "$1" <<<"$cpus" | paste -sd, -
}
