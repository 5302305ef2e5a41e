# shellcheck shell=bash
# Sourced by the top-level scripts: installs the Debian packages named in
# $@ that are missing, without recommended packages. As root apt-get runs
# directly (a fresh root machine has no sudo); otherwise through sudo, when
# sudo lets this user run commands without a password. Without sudo, or with
# a sudo that asks for a password or refuses, it names the packages to install
# as root and returns 1 (instead of sudo's own prompt or complaint).
need_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "please install: ${missing[*]}" >&2
        return 1
    fi
    local asroot=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1 || ! sudo -n true </dev/null >/dev/null 2>&1; then
            echo "please install, as root: ${missing[*]} (apt-get install --no-install-recommends ${missing[*]})" >&2
            return 1
        fi
        asroot=(sudo -n)
    fi
    echo "installing ${missing[*]}" >&2
    "${asroot[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq &&
        "${asroot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
            --no-install-recommends "${missing[@]}" >/dev/null
}
