#!/usr/bin/env bash
# Cross-builds the four tools for arm64 (g++-aarch64-linux-gnu), runs them
# under qemu-user on the inputs of samedigits.sh plus a few that give NaNs,
# and checks that they print the same bytes as the x86-64 build. The only
# difference allowed is the spelling of a NaN from 0/0: the hardware's
# default NaN is negative on x86-64 ("-nan") and positive on arm64 ("nan"),
# and "%f" spells the sign it gets.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 0 ] || { echo "usage: $0" >&2; exit 1; }
[ "$(uname -m)" = x86_64 ] || { echo "samedigits-arm64: compares an x86-64 build with arm64; run it on x86-64" >&2; exit 1; }
. scripts/deps.sh
need_packages g++ cmake make file g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user || {
    echo "samedigits-arm64: cannot install the arm64 cross compiler and qemu-user here" >&2
    exit 1
}
root=$PWD
work=$root/build/digits-arm64
jobs=${QUENLOR_JOBS:-$(nproc)}
sysroot=/usr/aarch64-linux-gnu
rm -rf "$work/out" "$work/in" "$work/bin"
mkdir -p "$work/out" "$work/in" "$work/bin"

build() {
    local name=$1
    shift
    cmake -S "$root" -B "$work/$name" -DCMAKE_BUILD_TYPE=Plain -DCMAKE_CXX_FLAGS=-O2 \
        -DQUENLOR_BUILD_TESTS=OFF "$@" >"$work/$name.log" 2>&1 &&
        cmake --build "$work/$name" -j"$jobs" >>"$work/$name.log" 2>&1 ||
        { echo "samedigits-arm64: the $name build FAILED (log: $work/$name.log)" >&2; tail -20 "$work/$name.log" >&2; return 1; }
}
build x86-64
build arm64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64.cmake"
file -b "$work/arm64/quenlor/quenlor" | grep -q aarch64 ||
    { echo "samedigits-arm64: $work/arm64/quenlor/quenlor is no arm64 program" >&2; exit 1; }

# The arm64 tools under their own names, each run by qemu with argv[0] as
# typed, so that messages naming the program read the same.
for tool in quenlor/quenlor tolvar/tolvar dumps/pairdump dumps/realdump; do
    name=${tool#*/}
    printf '#!/bin/sh\nexec qemu-aarch64 -L %s -0 %s %s "$@"\n' "'$sysroot'" "$name" \
        "'$work/arm64/$tool'" >"$work/bin/$name"
    chmod +x "$work/bin/$name"
done

# Inputs come from the x86-64 build, so that only the tools vary: those of
# samedigits.sh, a recording whose second block holds a NaN, and peak
# tracks for which r is 0/0.
mk=$work/x86-64/quenlor/mkrec
(
    cd "$work/in"
    "$mk" a.r1 1 && "$mk" b.r2 7 && "$mk" -r c.r3 3 && head -c 20000 a.r1 >d.r4
    { head -c 2048 a.r1; printf '\0\0\xc0\x7f'; head -c 2044 b.r2; } >e.r5
    printf '1 5\n2 5\n3 5\n' >flat.txt
    printf '1 2\n2 3\n3 1\n' >three.txt
    : >empty.txt
)

run_all() {
    local out=$1 path=$2
    mkdir -p "$out"
    cp "$work"/in/* "$out"/
    (
        cd "$out"
        PATH=$path:$PATH
        for r in a.r1 b.r2 c.r3 d.r4 e.r5; do
            for tool in "quenlor -f" pairdump realdump; do
                $tool "$r" >"$r.${tool% -f}" 2>"$r.${tool% -f}.err" || true
            done
        done
        tolvar t.r1 t.r2 >tolvar.a-b 2>&1 || true
        tolvar t.r1 t.r3 >tolvar.a-c 2>&1 || true
        tolvar t.r4 t.r1 >tolvar.d-a 2>&1 || true
        tolvar t.r5 t.r1 >tolvar.e-a 2>&1 || true
        tolvar flat.txt three.txt >tolvar.flat 2>&1 || true
        tolvar empty.txt three.txt >tolvar.empty 2>&1 || true
        tolvar three.txt >tolvar.usage 2>&1 || true
        rm -f a.r1 b.r2 c.r3 d.r4 e.r5
    )
}
run_all "$work/out/x86-64" "$work/x86-64/quenlor:$work/x86-64/tolvar:$work/x86-64/dumps"
run_all "$work/out/arm64" "$work/bin"

# Line by line and word by word the outputs must agree, except that a word
# "-nan" on x86-64 may be "nan" on arm64: a NaN made by 0/0. A NaN copied
# from the data keeps its sign on both and must read the same.
compare() {
    awk -v other="$2" '
        {
            if ((getline a < other) <= 0) { print "arm64 output ends early"; bad = 1; exit }
            if ($0 == a) next
            x = $0; sx = x; sa = a
            gsub(/[^ \t]/, "", sx); gsub(/[^ \t]/, "", sa)
            n = split(x, fx, /[ \t]/); m = split(a, fa, /[ \t]/)
            ok = sx == sa && n == m
            for (i = 1; ok && i <= n; i++)
                if (fx[i] != fa[i] && !(fx[i] == "-nan" && fa[i] == "nan")) ok = 0
            if (!ok) { print "line " NR ": x86-64 [" x "] arm64 [" a "]"; bad = 1; exit }
            nans++
        }
        END {
            if (!bad && (getline a < other) > 0) { print "arm64 output is longer"; bad = 1 }
            if (!bad) print nans + 0
            exit bad
        }' "$1"
}
status=0
nans=0
for f in "$work/out/x86-64"/*; do
    g=$work/out/arm64/${f##*/}
    if ! n=$(compare "$f" "$g"); then
        echo "DIFFERENT digits on arm64: ${f##*/}: $n" >&2
        status=1
    else
        nans=$((nans + n))
    fi
done
if [ "$nans" -eq 0 ]; then
    echo "samedigits-arm64: no line differs by a NaN's spelling; the NaN cases do not test what they should" >&2
    status=1
fi
[ $status -eq 0 ] &&
    echo "same digits: x86-64 and arm64 ($(ls "$work/out/arm64" | wc -l) outputs, $nans lines differing only by -nan on x86-64 and nan on arm64)"
exit $status
