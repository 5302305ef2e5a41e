#!/usr/bin/env bash
# Cross-builds the four tools for arm64 (g++-aarch64-linux-gnu), runs them
# under qemu-user on the inputs of samedigits.sh plus a few that give NaNs,
# and checks that they print the same bytes as the x86-64 build. The only
# difference allowed is the spelling of a NaN from 0/0: the hardware's
# default NaN is negative on x86-64 ("-nan") and positive on arm64 ("nan"),
# and "%f" spells the sign it gets.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
. scripts/deps.sh
# shellcheck source=scripts/samedigits-lib.sh
. scripts/samedigits-lib.sh
root=$PWD
work=$root/build/digits-arm64
jobs=${QUENLOR_JOBS:-$(nproc)}
sysroot=/usr/aarch64-linux-gnu

check_setting() {
    [ $# -eq 0 ] || { echo "usage: $0" >&2; exit 1; }
    [ "$(uname -m)" = x86_64 ] || { echo "samedigits-arm64: compares an x86-64 build with arm64; run it on x86-64" >&2; exit 1; }
    need_packages g++ cmake make file g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user || {
        echo "samedigits-arm64: cannot install the arm64 cross compiler and qemu-user here" >&2
        exit 1
    }
}

build() {
    local name=$1
    shift
    if ! cmake -S "$root" -B "$work/$name" -DCMAKE_BUILD_TYPE=Plain -DCMAKE_CXX_FLAGS=-O2 \
        -DQUENLOR_BUILD_TESTS=OFF "$@" >"$work/$name.log" 2>&1 ||
        ! cmake --build "$work/$name" -j"$jobs" >>"$work/$name.log" 2>&1; then
        echo "samedigits-arm64: the $name build FAILED (log: $work/$name.log)" >&2
        tail -20 "$work/$name.log" >&2
        return 1
    fi
}

build_both() {
    build x86-64
    build arm64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64.cmake"
    file -b "$work/arm64/quenlor/quenlor" | grep -q aarch64 ||
        { echo "samedigits-arm64: $work/arm64/quenlor/quenlor is no arm64 program" >&2; exit 1; }
}

# The arm64 tools under their own names, each run by qemu with argv[0] as
# typed, so that messages naming the program read the same.
wrap_arm64_tools() {
    local tool name
    for tool in quenlor/quenlor tolvar/tolvar dumps/pairdump dumps/realdump; do
        name=${tool#*/}
        printf '#!/bin/sh\nexec qemu-aarch64 -L %s -0 %s %s "$@"\n' "'$sysroot'" "$name" \
            "'$work/arm64/$tool'" >"$work/bin/$name"
        chmod +x "$work/bin/$name"
    done
}

# Inputs come from the x86-64 build, so that only the tools vary: those of
# samedigits.sh, a recording whose second block holds a NaN, and peak
# tracks for which r is 0/0.
run_both() {
    make_inputs "$work/in" "$work/x86-64/demo/mkrec" nans
    run_tools "$work/out/x86-64" "$work/in" "$work/x86-64/quenlor:$work/x86-64/tolvar:$work/x86-64/dumps" nans
    run_tools "$work/out/arm64" "$work/in" "$work/bin" nans
}

# The outputs must agree byte for byte, except that a word "-nan" on x86-64
# may be "nan" on arm64: a NaN made by 0/0. A NaN copied from the data keeps
# its sign on both and must read the same.
compare_both() {
    local nans
    if ! nans=$(same_outputs "$work/out/x86-64" "$work/out/arm64" nans); then
        echo "DIFFERENT digits on arm64 (x86-64 first, arm64 second)" >&2
        return 1
    fi
    if [ "$nans" -eq 0 ]; then
        echo "samedigits-arm64: no line differs by a NaN's spelling; the NaN cases do not test what they should" >&2
        return 1
    fi
    echo "same digits: x86-64 and arm64 ($(output_count "$work/out/arm64") outputs, $nans lines differing only by -nan on x86-64 and nan on arm64)"
}

main() {
    check_setting "$@"
    rm -rf "${work:?}/out" "${work:?}/in" "${work:?}/bin"
    mkdir -p "$work/out" "$work/in" "$work/bin"
    build_both
    wrap_arm64_tools
    run_both
    compare_both
}

main "$@"
