#!/usr/bin/env bash
# scripts/deps.sh with stand-ins for id, dpkg-query, apt-get and sudo that
# log their arguments: as root apt-get runs directly; as another user through
# sudo, or, without sudo, not at all with a message and status 1; installs
# never take recommended packages and wait for apt's lock.
# Usage: test_deps.sh SOURCEDIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

# stubs/: the stand-ins. dpkg-query says every package but "present" is missing.
mkdir "$work/stubs"
stub() { printf '#!/bin/bash\n%s\n' "$2" > "$work/stubs/$1"; chmod +x "$work/stubs/$1"; }
stub id 'echo "$STUB_UID"'
stub dpkg-query '[ "${@: -1}" = present ] && printf "install ok installed"; exit 0'
stub apt-get 'echo "apt-get $*" >> "$STUB_LOG"'
stub sudo 'echo "sudo" >> "$STUB_LOG"; exec "$@"'
run() { # UID WITH_SUDO PACKAGES...
    local uid=$1 with_sudo=$2; shift 2
    local bin=$work/bin-$uid-$with_sudo
    rm -rf "$bin"; mkdir "$bin"
    # Only the stand-ins and what the function needs besides: bash, grep, env.
    for t in id dpkg-query apt-get; do ln -s "$work/stubs/$t" "$bin/$t"; done
    [ "$with_sudo" = yes ] && ln -s "$work/stubs/sudo" "$bin/sudo"
    for t in bash grep env; do ln -s "$(command -v "$t")" "$bin/$t"; done
    : > "$work/log"
    STUB_UID=$uid STUB_LOG=$work/log PATH=$bin bash -c '. "$1"; shift; need_packages "$@"' _ \
        "$src/scripts/deps.sh" "$@"
}

run 0 no present || fail "nothing to install, yet a failure"
[ ! -s "$work/log" ] || fail "apt-get ran with nothing missing: $(cat "$work/log")"

want="apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends gnuplot-nox sox"
run 0 no present gnuplot-nox sox 2>/dev/null || fail "root without sudo: failed"
[ "$(cat "$work/log")" = "apt-get -o DPkg::Lock::Timeout=600 update -qq
$want" ] || fail "root without sudo ran: $(cat "$work/log")"

run 1000 yes gnuplot-nox sox 2>/dev/null || fail "user with sudo: failed"
[ "$(cat "$work/log")" = "sudo
apt-get -o DPkg::Lock::Timeout=600 update -qq
sudo
$want" ] || fail "user with sudo ran: $(cat "$work/log")"

if run 1000 no gnuplot-nox 2>"$work/err"; then fail "user without sudo: succeeded"; fi
[ ! -s "$work/log" ] || fail "user without sudo ran: $(cat "$work/log")"
grep -q "please install, as root: gnuplot-nox" "$work/err" || fail "user without sudo said: $(cat "$work/err")"
echo "deps.sh installs as root, through sudo, or says what to install"
