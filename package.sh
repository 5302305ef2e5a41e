#!/usr/bin/env bash
# Builds the Debian package of the tools, build/package/deb/quenlor-tools_VERSION_ARCH.deb,
# after installing what that needs (as demo.sh does), and prints its path.
# Install the package with: apt-get install ./build/package/deb/quenlor-tools_*.deb
# A package whose Depends could not be computed is an error, not a result.
set -euo pipefail

usage() {
    echo "usage: ./package.sh"
}

build_tools() {
    cmake -S . -B build/package -DQUENLOR_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build/package -j"$(nproc)" >/dev/null
}

# make_deb: runs cpack into a fresh build/package/deb; prints the package's path.
make_deb() {
    local out=build/package/deb debs
    rm -rf "$out"
    if ! cpack --config build/package/CPackConfig.cmake -G DEB -B "$out" >build/package/cpack.log 2>&1; then
        cat build/package/cpack.log >&2
        echo "package.sh: cpack failed (log above)" >&2
        return 1
    fi
    debs=("$out"/*.deb)
    if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
        echo "package.sh: cpack wrote no single .deb in $out" >&2
        return 1
    fi
    echo "${debs[0]}"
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
    case "$#:${1:-}" in
        1:-h | 1:--help) usage; exit 0 ;;
        1:--) shift ;;
    esac
    [ $# -eq 0 ] || { usage >&2; exit 1; }
    cd "$(dirname "$0")"
    . scripts/deps.sh
    need_packages g++ cmake make dpkg-dev file
    build_tools
    local deb
    deb=$(make_deb)
    check_depends "$deb"
    echo "$deb"
}

main "$@"
