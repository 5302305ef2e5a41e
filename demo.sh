#!/usr/bin/env bash
# Builds the tools in build/demo, makes the demonstration recording demo/demo.r1
# (demo/mkrec.cpp) and runs quenlor on it: listing to the terminal and
# demo/listing.txt, peak track to demo/t.r1, plots to demo/demo-*.png; then
# quenlor-batch and quenlor-report make demo/report/index.html of a small archive.
set -euo pipefail
case $#:${1:-} in
    0:) ;;
    1:-h | 1:--help)
        echo "usage: ./demo.sh"
        echo "Builds the tools (build/demo/bin/), makes demo/demo.r1 and shows quenlor's listing, its peak"
        echo "track, the pictures demo/demo-*.png and the report demo/report/index.html of a small archive."
        exit 0 ;;
    *) echo "usage: ./demo.sh" >&2; exit 1 ;;
esac
cd "$(dirname "$0")"
. scripts/deps.sh
need_packages g++ cmake make gnuplot-nox parallel python3
cmake --preset demo >/dev/null
cmake --build --preset demo -j"${QUENLOR_JOBS:-$(nproc)}" >/dev/null
mkdir -p demo
cd demo
# The build folder mirrors the source tree (the demo's maker is in its
# demo/), and its bin/ holds the tools as they are installed, where they
# find each other.
tools=../build/demo
bin=$tools/bin
"$tools/demo/mkrec" demo.r1
"$bin/quenlor" -f demo.r1 | tee listing.txt
echo
echo "== peak track written to demo/t.r1 (block start in s, peak frequency in Hz) =="
cat t.r1
echo
echo "== plots (quenlor-plot) =="
"$bin/quenlor-plot" listing.txt t.r1 demo
"$bin/quenlor-plot" --specgram demo.r1 demo

# A small archive beside the demo recording: two more noise seeds of it,
# its complex conjugate (the chirp falls: r near -1), a short cut of it, an
# empty file, pseudo-random bytes, and a SigMF copy whose metadata claims
# 48,000 samples per second. quenlor-batch --matrix --report analyses them
# and quenlor-report makes demo/report/index.html of the results.
demo_report() {
    rm -rf archive report
    mkdir archive
    "$tools/demo/mkrec" archive/demo.r1
    "$tools/demo/mkrec" archive/seed2.r1 2
    "$tools/demo/mkrec" archive/seed3.r1 3
    perl -0777 -ne 'my @f = unpack("f<*", $_); $f[2 * $_ + 1] *= -1 for 0 .. $#f / 2; print pack("f<*", @f)' \
        archive/demo.r1 > archive/mirror.r1
    head -c 40000 archive/demo.r1 > archive/short.r1
    : > archive/empty.r1
    "$tools/demo/mkrec" -r archive/random.r1 7
    cp archive/demo.r1 archive/capture.sigmf-data
    printf '%s\n' '{"global": {"core:datatype": "cf32_le", "core:sample_rate": 48000,' \
        '  "core:description": "demo recording, labelled with the wrong rate", "core:hw": "mkrec"},' \
        ' "captures": [{"core:sample_start": 0, "core:datetime": "2026-12-24T12:00:00Z"}], "annotations": []}' \
        > archive/capture.sigmf-meta
    # The batch exits 1 for the empty recording's failure, and says so; the
    # report shows it.
    echo "(archive/empty.r1 is empty on purpose: the batch lists it as FAILED, ends with 1 failed" \
        "and exits 1, and the report shows the failure)"
    "$bin/quenlor-batch" --matrix --report -o report -- archive/demo.r1 archive/seed2.r1 \
        archive/seed3.r1 archive/mirror.r1 archive/short.r1 archive/empty.r1 archive/random.r1 \
        archive/capture.sigmf-data < /dev/null || true
    [ -s report/index.html ] || { echo "demo.sh: quenlor-batch --report wrote no report" >&2; exit 1; }
    echo "report written: open demo/report/index.html in a browser (file://$PWD/report/index.html)"
}
echo
echo "== a report of a small archive (quenlor-report) =="
demo_report
