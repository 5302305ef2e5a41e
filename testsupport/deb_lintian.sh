# shellcheck shell=bash
# Sourced by the Debian packages' tests. deb_lintian DEB LOG [OPTION...]:
# checks DEB with lintian and its OPTIONs, its output kept in LOG: any
# error or warning shows LOG and ends the test with status 1. Returns 0
# once DEB is clean, 1 (having said so) where lintian is not installed.
deb_lintian() {
    local deb=$1 log=$2
    shift 2
    if ! command -v lintian >/dev/null; then
        echo "lintian is not installed: package not checked with it"
        return 1
    fi
    lintian "$@" --fail-on error,warning "$deb" >"$log" 2>&1 || { cat "$log"; exit 1; }
    if grep -E '^[EW]: ' "$log"; then exit 1; fi
    return 0
}
