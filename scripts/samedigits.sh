#!/usr/bin/env bash
# Builds the tools with g++ and clang++ at -O0, -O2 and -O3 -march=native (and
# once each with the scalar and the SSE2-only transform) and checks that every build prints the same
# bytes on the same inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$root/build/digits
rm -rf "$work/out" "$work/in"
mkdir -p "$work/out" "$work/in"

configs=(gcc-O0 gcc-O2 gcc-native gcc-scalar gcc-sse2 clang-O0 clang-O2 clang-native)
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
        *-scalar | *-sse2) flags="-O2" ;;
    esac
    local extra=()
    [[ $name == *-scalar ]] && extra=(-DQUENLOR_SCALAR_FFT=ON)
    [[ $name == *-sse2 ]] && extra=(-DQUENLOR_AVX_DISPATCH=OFF)
    cmake -S "$root" -B "$work/$name" -DCMAKE_CXX_COMPILER=$cxx -DCMAKE_BUILD_TYPE=Plain \
        -DCMAKE_CXX_FLAGS="$flags" -DQUENLOR_BUILD_TESTS=OFF "${extra[@]}" >/dev/null
    cmake --build "$work/$name" -j2 >/dev/null
}
pids=()
for c in "${configs[@]}"; do build_one "$c" & pids+=($!); done
for p in "${pids[@]}"; do wait "$p"; done

# Inputs come from one build only, so that only the tools vary.
mk=$work/gcc-O2/quenlor/mkrec
(cd "$work/in" && "$mk" a.r1 1 && "$mk" b.r2 7 && "$mk" -r c.r3 3 && head -c 20000 a.r1 > d.r4)

for c in "${configs[@]}"; do
    b=$work/$c
    o=$work/out/$c
    mkdir -p "$o"
    cp "$work"/in/* "$o"/
    (
        cd "$o"
        PATH=$b/quenlor:$b/tolvar:$b/dumps:$PATH
        for r in a.r1 b.r2 c.r3 d.r4; do
            for tool in "quenlor -f" pairdump realdump; do
                $tool "$r" > "$r.${tool% -f}" 2> "$r.${tool% -f}.err" || true
            done
        done
        tolvar t.r1 t.r2 > tolvar.a-b 2>&1 || true
        tolvar t.r1 t.r3 > tolvar.a-c 2>&1 || true
        tolvar t.r4 t.r1 > tolvar.d-a 2>&1 || true
        rm -f a.r1 b.r2 c.r3 d.r4
    )
done

status=0
for c in "${configs[@]:1}"; do
    if diff -r "$work/out/${configs[0]}" "$work/out/$c" >/dev/null; then
        echo "same digits: ${configs[0]} and $c ($(ls "$work/out/$c" | wc -l) outputs)"
    else
        echo "DIFFERENT digits: ${configs[0]} and $c" >&2
        diff -r "$work/out/${configs[0]}" "$work/out/$c" | head -20 >&2
        status=1
    fi
done
exit $status
