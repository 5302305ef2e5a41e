#!/usr/bin/env bash
# scripts/deps.sh with stand-ins for id, dpkg-query, apt-get and sudo that
# log their arguments: as root apt-get runs directly; as another user through
# sudo -n when sudo lets the user in, or else (no sudo, or a sudo that asks for
# a password) not at all, with one line naming the packages and status 1;
# installs never take recommended packages and wait for apt's lock.
# Usage: test_deps.sh SOURCEDIR
set -euo pipefail

fail() { echo "$*"; exit 1; }

# stub NAME BODY: a stand-in program in $work/stubs.
stub() { printf '#!/bin/bash\n%s\n' "$2" > "$work/stubs/$1"; chmod 755 "$work/stubs/$1"; }

# The bodies are the stand-ins' own code, expanded when they run.
# shellcheck disable=SC2016
make_stubs() {
    mkdir "$work/stubs"
    stub id 'echo "$STUB_UID"'
    # Every package but "present" is missing.
    stub dpkg-query '[ "${@: -1}" = present ] && printf "install ok installed"; exit 0'
    stub apt-get 'echo "apt-get $*" >> "$STUB_LOG"'
    stub sudo-yes 'echo "sudo $*" >> "$STUB_LOG"; [ "$1" = -n ] || exit 9; shift; exec "$@"'
    # What sudo does for a user it would ask for a password, run with -n.
    stub sudo-refuses 'echo "sudo $*" >> "$STUB_LOG"; echo "sudo: a password is required" >&2; exit 1'
}

# run USER SUDO PACKAGES...: need_packages PACKAGES with PATH holding only the
# stand-ins and bash, grep, env and true. USER is a uid for the id stand-in, or
# "nobody": then, when this test runs as root, the function runs as the user
# nobody (setpriv) with the real id. SUDO is yes, refuses or no (none on PATH).
run() {
    local user=$1 sudo=$2 t
    shift 2
    local bin=$work/bin-$user-$sudo
    rm -rf "$bin"
    mkdir "$bin"
    for t in dpkg-query apt-get; do ln -s "$work/stubs/$t" "$bin/$t"; done
    [ "$sudo" = no ] || ln -s "$work/stubs/sudo-$sudo" "$bin/sudo"
    for t in bash grep env true; do ln -s "$(type -P "$t")" "$bin/$t"; done
    : > "$work/log"
    chmod 666 "$work/log"
    local as=()
    if [ "$user" = nobody ] && [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
        as=("$(command -v setpriv)" --reuid=nobody --regid=nogroup --clear-groups)
        ln -s "$(command -v id)" "$bin/id"
    else
        [ "$user" = nobody ] && user=65534
        ln -s "$work/stubs/id" "$bin/id"
    fi
    # shellcheck disable=SC2016
    STUB_UID=$user STUB_LOG=$work/log PATH=$bin "${as[@]}" bash -c '. "$1"; shift; need_packages "$@"' _ \
        "$work/deps.sh" "$@" </dev/null
}

check_installs() {
    local want="apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends gnuplot-nox sox"
    run 0 no present || fail "nothing to install, yet a failure"
    [ ! -s "$work/log" ] || fail "apt-get ran with nothing missing: $(cat "$work/log")"

    run 0 no present gnuplot-nox sox 2>/dev/null || fail "root without sudo: failed"
    [ "$(cat "$work/log")" = "apt-get -o DPkg::Lock::Timeout=600 update -qq
$want" ] || fail "root without sudo ran: $(cat "$work/log")"

    run 1000 yes gnuplot-nox sox 2>/dev/null || fail "user with sudo: failed"
    [ "$(cat "$work/log")" = "sudo -n true
sudo -n apt-get -o DPkg::Lock::Timeout=600 update -qq
apt-get -o DPkg::Lock::Timeout=600 update -qq
sudo -n env DEBIAN_FRONTEND=noninteractive $want
$want" ] || fail "user with sudo ran: $(cat "$work/log")"
}

# Without sudo, and with a sudo that refuses, the same one line and status 1;
# nothing is installed.
check_refusals() {
    local said="please install, as root: gnuplot-nox sox (apt-get install --no-install-recommends gnuplot-nox sox)"
    local sudo
    for sudo in no refuses; do
        if run nobody "$sudo" present gnuplot-nox sox 2>"$work/err"; then fail "user, sudo $sudo: succeeded"; fi
        ! grep -q apt-get "$work/log" || fail "user, sudo $sudo, ran: $(cat "$work/log")"
        [ "$(cat "$work/err")" = "$said" ] || fail "user, sudo $sudo, said: $(cat "$work/err")"
    done
    [ "$(cat "$work/log")" = "sudo -n true" ] || fail "the refusing sudo was asked: $(cat "$work/log")"
}

main() {
    src=$1
    # In /tmp, whatever TMPDIR says: the user nobody must reach it.
    work=$(mktemp -d /tmp/test_deps.XXXXXX)
    trap 'rm -rf "$work"' EXIT
    chmod 755 "$work"
    # The user nobody runs it from this readable copy: the clone itself may
    # lie where only its owner can read (a root's home directory is 0700).
    cp "$src/scripts/deps.sh" "$work/deps.sh"
    chmod 644 "$work/deps.sh"
    make_stubs
    check_installs
    check_refusals
    echo "deps.sh installs as root, through sudo, or says what to install"
}

main "$@"
