#!/usr/bin/env bash
# package.sh's own checks, with stand-ins for dpkg-query (every package
# installed), cmake (makes the build directory, of -B or of a preset), cpack (writes an empty .deb) and dpkg-deb (reports the
# Depends it is given): a package whose Depends does not name libc6 is removed
# and the run fails; a failing cpack fails the run; otherwise it prints the
# packages' paths, quenlor-tools first.
# Usage: test_package.sh SOURCEDIR
# The single-quoted bodies are the stand-ins' code, expanded when they run.
# shellcheck disable=SC2016
set -euo pipefail

fail() { echo "$*"; exit 1; }

stub() { printf '#!/bin/bash\n%s\n' "$2" > "$work/bin/$1"; chmod +x "$work/bin/$1"; }

make_tree() {
    mkdir -p "$work/src/scripts" "$work/bin"
    cp "$src/package.sh" "$work/src/"
    cp "$src/scripts/deps.sh" "$work/src/scripts/"
    stub dpkg-query 'printf "install ok installed"'
    # cmake makes the build directory, given with -B or by a configure preset,
    # and notes its arguments.
    stub cmake 'echo "$*" >> "${STUB_ARGS:-/dev/null}"
[ "$1" = --preset ] && mkdir -p "build/$2"
while [ $# -gt 0 ]; do [ "$1" = -B ] && mkdir -p "$2"; shift; done; exit 0'
    stub cpack '[ "${STUB_CPACK:-ok}" = ok ] || { echo "cpack: no"; exit 1; }
while [ $# -gt 0 ]; do [ "$1" = -B ] && out=$2; shift; done
mkdir -p "$out" && : > "$out/quenlor-tools_1.0.0_test.deb"
[ -z "${STUB_MORE:-}" ] || : > "$out/$STUB_MORE"'
    stub dpkg-deb '[ "$1 $3" = "-f Depends" ] || exit 2; echo "$STUB_DEPENDS"'
}

# run DEPENDS [CPACK]: package.sh (with $PACKAGE_ARGS) with the stand-ins first on PATH.
run() {
    STUB_DEPENDS=$1 STUB_CPACK=${2:-ok} STUB_ARGS=$work/cmake.args PATH=$work/bin:$PATH \
        "$work/src/package.sh" ${PACKAGE_ARGS:+"$PACKAGE_ARGS"} >"$work/out" 2>"$work/err" </dev/null
}

main() {
    src=$1
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    make_tree
    local deb=build/package/deb/quenlor-tools_1.0.0_test.deb depends
    for depends in "libc6 (>= 2.36)" "libgcc-s1, libc6 (>= 2.34)" "libc6"; do
        run "$depends" || fail "Depends \"$depends\": failed: $(cat "$work/err")"
        [ "$(cat "$work/out")" = "$deb" ] || fail "Depends \"$depends\": printed $(cat "$work/out")"
        [ -f "$work/src/$deb" ] || fail "Depends \"$depends\": no package left"
    done
    for depends in "" "libc6-dev" "libstdc++6"; do
        if run "$depends"; then fail "Depends \"$depends\": succeeded"; fi
        [ ! -e "$work/src/$deb" ] || fail "Depends \"$depends\": the package was left"
        grep -q "does not name libc6; package removed" "$work/err" || fail "Depends \"$depends\" said: $(cat "$work/err")"
    done
    # Another component's package (sorting before the tools') comes second.
    STUB_MORE=gr-quenlor_1.0.0_test.deb run "libc6" || fail "two packages: failed: $(cat "$work/err")"
    [ "$(cat "$work/out")" = "$deb"$'\n'"build/package/deb/gr-quenlor_1.0.0_test.deb" ] ||
        fail "two packages: printed $(cat "$work/out")"
    # By default the blocks' package is made where GNU Radio is found
    # (QUENLOR_GNURADIO=AUTO); --gnuradio asks for it, and fails without it.
    grep -q -- "-DQUENLOR_GNURADIO=AUTO" "$work/cmake.args" || fail "cmake was given: $(cat "$work/cmake.args")"
    if PACKAGE_ARGS=--gnuradio run "libc6"; then fail "--gnuradio without gr-quenlor's package: succeeded"; fi
    grep -q "wrote no gr-quenlor package" "$work/err" || fail "--gnuradio without its package said: $(cat "$work/err")"
    : > "$work/cmake.args"
    STUB_MORE=gr-quenlor_1.0.0_test.deb PACKAGE_ARGS=--gnuradio run "libc6" ||
        fail "--gnuradio: failed: $(cat "$work/err")"
    grep -q -- "-DQUENLOR_GNURADIO=ON" "$work/cmake.args" || fail "--gnuradio: cmake was given: $(cat "$work/cmake.args")"
    # --python wants the Python module's package among them.
    PACKAGE_ARGS=--python STUB_MORE=python3-quenlor_1.0.0_test.deb run "libc6" ||
        fail "--python: failed: $(cat "$work/err")"
    [ "$(sed -n 2p "$work/out")" = "build/package/deb/python3-quenlor_1.0.0_test.deb" ] ||
        fail "--python: printed $(cat "$work/out")"
    if PACKAGE_ARGS=--python run "libc6"; then fail "--python without python3-quenlor: succeeded"; fi
    grep -q "no python3-quenlor package was made" "$work/err" || fail "--python without it said: $(cat "$work/err")"
    if run "libc6" fails; then fail "a failing cpack: succeeded"; fi
    if ! grep -q "cpack: no" "$work/err" || ! grep -q "package.sh: cpack failed" "$work/err"; then
        fail "a failing cpack said: $(cat "$work/err")"
    fi
    echo "package.sh keeps only a package whose Depends names libc6"
}

main "$@"
