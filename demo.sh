#!/usr/bin/env bash
# Builds the tools and runs quenlor on the bundled demonstration recording:
# the spectrum listing goes to the terminal (and demo/listing.txt), the peak
# track to demo/t.r1, and the three plots to demo/demo-spectrum.png,
# demo/demo-peaks.png and demo/demo-specgram.png.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
need_packages g++ cmake make gnuplot-nox
cmake -S . -B build/demo -DQUENLOR_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/demo -j"$(nproc)" >/dev/null
mkdir -p demo
cd demo
../build/demo/quenlor/mkrec demo.r1
../build/demo/quenlor/quenlor -f demo.r1 | tee listing.txt
echo
echo "== peak track written to demo/t.r1 (block start in s, peak frequency in Hz) =="
cat t.r1
echo
echo "== plots (scripts/quenlor-plot) =="
../scripts/quenlor-plot listing.txt t.r1 demo
PATH="$PWD/../build/demo/quenlor:$PATH" ../scripts/quenlor-plot --specgram demo.r1 demo

# A small archive beside the demo recording: two more noise seeds of it, its
# complex conjugate (the chirp falls: r near -1), a short cut of it, an empty file, pseudo-random bytes, and a SigMF copy whose
# metadata claims 48,000 samples per second. Each is analysed as
# quenlor-batch --matrix --report would (quenlor -f in a directory of its
# own, quenlor-specgram -n 64, tolvar for every pair), and quenlor-report
# makes demo/report/index.html of it.
demo_report() {
    local tools=../build/demo bin
    rm -rf archive report
    mkdir archive report
    "$tools/quenlor/mkrec" archive/demo.r1
    "$tools/quenlor/mkrec" archive/seed2.r1 2
    "$tools/quenlor/mkrec" archive/seed3.r1 3
    perl -0777 -ne 'my @f = unpack("f<*", $_); $f[2 * $_ + 1] *= -1 for 0 .. $#f / 2; print pack("f<*", @f)' \
        archive/demo.r1 > archive/mirror.r1
    head -c 40000 archive/demo.r1 > archive/short.r1
    : > archive/empty.r1
    "$tools/quenlor/mkrec" -r archive/random.r1 7
    cp archive/demo.r1 archive/capture.sigmf-data
    printf '%s\n' '{"global": {"core:datatype": "cf32_le", "core:sample_rate": 48000,' \
        '  "core:description": "demo recording, labelled with the wrong rate", "core:hw": "mkrec"},' \
        ' "captures": [{"core:sample_start": 0, "core:datetime": "2026-12-24T12:00:00Z"}], "annotations": []}' \
        > archive/capture.sigmf-meta
    bin=$(cd "$tools" && pwd)
    local rec base work status msg analysed=()
    printf 'quenlor-batch manifest 1\n' > report/manifest.new
    for rec in archive/demo.r1 archive/seed2.r1 archive/seed3.r1 archive/mirror.r1 archive/short.r1 archive/empty.r1 \
        archive/random.r1 archive/capture.sigmf-data; do
        base=${rec##*/}
        work=$(mktemp -d)
        ln -s "$PWD/$rec" "$work/$base"
        status=0
        (cd "$work" && PATH="$bin/quenlor:$PATH" quenlor -f "$base" > listing 2> log) || status=$?
        cp "$work/listing" "report/$base.listing"
        msg=$(tr '\n' ' ' < "$work/log" | sed 's/ $//')
        [ -s "$work/log" ] && cp "$work/log" "report/$base.log"
        if [ "$status" -ne 0 ]; then
            printf 'failed\t%s\t%s\texit status %d; %s\t-\n' "$base" "$rec" "$status" "$msg" >> report/manifest.new
        else
            cp "$work/t.${base#*.}" "report/$base.peaks"
            (cd "$work" && "$bin/quenlor/quenlor-specgram" -n 64 "$base" 2>/dev/null) > "report/$base.specgram" ||
                rm -f "report/$base.specgram"
            printf '%s\t%s\t%s\t%s\t-\n' "$([ -n "$msg" ] && echo warning || echo analysed)" "$base" "$rec" "$msg" \
                >> report/manifest.new
            analysed+=("$base")
        fi
        rm -rf "$work"
    done
    mv report/manifest.new report/manifest
    local a b line
    (IFS=,; printf ',%s\n' "${analysed[*]}") > report/r.csv
    for a in "${analysed[@]}"; do
        line=$a
        for b in "${analysed[@]}"; do
            line+=,$( (cd report && "$bin/tolvar/tolvar" "$a.peaks" "$b.peaks") | sed 's/^r //; s/^-\{0,1\}nan$/NaN/')
        done
        printf '%s\n' "$line" >> report/r.csv
    done
    QUENLOR_REPORT_SCAN=$bin/report/quenlor-report-scan ../report/quenlor-report report
    echo "report written: open demo/report/index.html in a browser"
}
echo
echo "== a report of a small archive (quenlor-report) =="
demo_report
