#!/usr/bin/env bash
# Builds the tools with g++ and clang++ at -O0, -O2 and -O3 -march=native (and
# once each with QUENLOR_SIMD=none and sse2: no SIMD, and SSE2 only) and checks that every
# build prints the same bytes on the same inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/samedigits-lib.sh
. scripts/samedigits-lib.sh
root=$PWD
work=$root/build/digits

configs=(gcc-O0 gcc-O2 gcc-native gcc-none gcc-sse2 clang-O0 clang-O2 clang-native)
build_one() {
    local name=$1 cxx flags
    case $name in
        gcc-*) cxx=g++ ;;
        clang-*) cxx=clang++ ;;
    esac
    case $name in
        *-O0) flags="-O0" ;;
        *-O2) flags="-O2" ;;
        *-native) flags="-O3 -march=native" ;;
        *-none | *-sse2) flags="-O2" ;;
    esac
    local extra=()
    [[ $name == *-none ]] && extra=(-DQUENLOR_SIMD=none)
    [[ $name == *-sse2 ]] && extra=(-DQUENLOR_SIMD=sse2)
    cmake -S "$root" -B "$work/$name" -DCMAKE_CXX_COMPILER=$cxx -DCMAKE_BUILD_TYPE=Plain \
        -DCMAKE_CXX_FLAGS="$flags" -DQUENLOR_BUILD_TESTS=OFF -DQUENLOR_GNURADIO=OFF -DQUENLOR_PYTHON=OFF "${extra[@]}" >/dev/null
    cmake --build "$work/$name" -j2 >/dev/null
}

build_all() {
    local c p pids=()
    for c in "${configs[@]}"; do build_one "$c" & pids+=($!); done
    for p in "${pids[@]}"; do wait "$p"; done
}

# Every build's outputs, on inputs from one build only, so that only the
# tools vary.
run_all() {
    local c b
    make_inputs "$work/in" "$work/gcc-O2/demo/mkrec"
    for c in "${configs[@]}"; do
        b=$work/$c
        run_tools "$work/out/$c" "$work/in" "$b/quenlor:$b/tolvar:$b/dumps"
    done
}

compare_all() {
    local c status=0
    for c in "${configs[@]:1}"; do
        if same_outputs "$work/out/${configs[0]}" "$work/out/$c" >/dev/null; then
            echo "same digits: ${configs[0]} and $c ($(output_count "$work/out/$c") outputs)"
        else
            echo "DIFFERENT digits: ${configs[0]} and $c" >&2
            status=1
        fi
    done
    return "$status"
}

main() {
    rm -rf "${work:?}/out" "${work:?}/in"
    mkdir -p "$work/out" "$work/in"
    build_all
    run_all
    compare_all
}

main "$@"
