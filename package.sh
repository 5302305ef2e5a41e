#!/usr/bin/env bash
# Builds the Debian packages of the toolkit in build/package/deb/, the tools'
# own quenlor-tools_VERSION_ARCH.deb first, after installing what that needs
# (as demo.sh does), and prints their paths, one a line, the tools' first.
# gr-quenlor_VERSION_ARCH.deb, the GNU Radio blocks, is made too where
# GNU Radio's development files are installed; --gnuradio installs them
# (gnuradio-dev, a large install) and requires that package.
# The Python module's python3-quenlor comes too where pybind11 and Python's
# headers are installed; --python installs them first, and then requires it.
# Install the tools with: apt-get install ./build/package/deb/quenlor-tools_*.deb
# A package whose Depends could not be computed is an error, not a result.
set -euo pipefail

usage() {
    echo "usage: ./package.sh [--gnuradio] [--python]"
}

# build_tools GNURADIO: the Release build; GNURADIO is AUTO or ON (QUENLOR_GNURADIO).
build_tools() {
    cmake --preset package -DQUENLOR_GNURADIO="$1" -DQUENLOR_PYTHON=ON >/dev/null
    cmake --build --preset package -j"${QUENLOR_JOBS:-$(nproc)}" >/dev/null
}

# make_debs: runs cpack into a fresh build/package/deb; prints the packages'
# paths, quenlor-tools first.
make_debs() {
    local out=build/package/deb debs d
    rm -rf "$out"
    if ! cpack --config build/package/CPackConfig.cmake -G DEB -B "$out" >build/package/cpack.log 2>&1; then
        cat build/package/cpack.log >&2
        echo "package.sh: cpack failed (log above)" >&2
        return 1
    fi
    debs=("$out"/quenlor-tools_*.deb)
    if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
        echo "package.sh: cpack wrote no single quenlor-tools package in $out" >&2
        return 1
    fi
    echo "${debs[0]}"
    for d in "$out"/*.deb; do
        [ "$d" = "${debs[0]}" ] || echo "$d"
    done
}

# check_depends DEB: the programs link the C library, so Depends names libc6.
check_depends() {
    local depends
    depends=$(dpkg-deb -f "$1" Depends)
    if ! grep -Eq '(^|, )libc6( |,|$)' <<<"$depends"; then
        rm -f "$1"
        echo "package.sh: the package's Depends (\"$depends\") does not name libc6; package removed" >&2
        return 1
    fi
}

main() {
    local gnuradio=AUTO python=
    while [ $# -gt 0 ]; do
        case $1 in
            -h | --help) [ $# -eq 1 ] || { usage >&2; exit 1; }; usage; exit 0 ;;
            --gnuradio) gnuradio=ON; shift ;;
            --python) python=yes; shift ;;
            --) shift; break ;;
            *) break ;;
        esac
    done
    [ $# -eq 0 ] || { usage >&2; exit 1; }
    cd "$(dirname "$0")"
    . scripts/deps.sh
    need_packages g++ cmake make dpkg-dev file
    [ $gnuradio = AUTO ] || need_packages gnuradio-dev pybind11-dev
    [ -z "$python" ] || need_packages pybind11-dev python3-pybind11 python3-dev python3-numpy
    build_tools $gnuradio
    local debs deb
    debs=$(make_debs)
    if [ $gnuradio = ON ] && ! grep -q "/gr-quenlor_[^/]*\.deb$" <<<"$debs"; then
        echo "package.sh: --gnuradio, but cpack wrote no gr-quenlor package" >&2
        exit 1
    fi
    while IFS= read -r deb; do
        check_depends "$deb"
    done <<<"$debs"
    if [ -n "$python" ] && ! grep -q '/python3-quenlor_[^/]*\.deb$' <<<"$debs"; then
        echo "package.sh: no python3-quenlor package was made (build/package/CMakeCache.txt says why pybind11 or Python was not found)" >&2
        exit 1
    fi
    echo "$debs"
}

main "$@"
