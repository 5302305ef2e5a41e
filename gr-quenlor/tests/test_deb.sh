#!/usr/bin/env bash
# gr-quenlor's Debian package: built from the build tree with cpack (that
# component alone), its control fields, lintian (when installed: no error,
# no warning), and, unpacked into a scratch root with dpkg -x, its files and
# a run of its Python module (which finds its private library by its own
# RUNPATH) and of its example flowgraph compiled by grcc from the packaged
# GRC definitions.
# Usage: test_deb.sh BUILDDIR PYTHON
set -euo pipefail
command -v dpkg-deb >/dev/null || { echo "dpkg-deb is not available"; exit 77; }
build=$1
python=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "$*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -D CPACK_COMPONENTS_ALL=gr-quenlor -B "$work/pkg" \
    >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/pkg/gr-quenlor_*.deb)
info=$(dpkg-deb -f "$deb" Package Version Section Maintainer Depends Description)
for field in "Package: gr-quenlor" "Version: 1.0.0" "Section: comm" "Maintainer: " \
    "Depends: gnuradio (>= 3.10), python3, .*libgnuradio-runtime3.10" "Depends: .*libc6" "Description: "; do
    grep -q "^$field" <<<"$info" || { echo "control field missing: $field"; echo "$info"; exit 1; }
done
. "$(dirname "$0")/../../testsupport/deb_lintian.sh"
deb_lintian "$deb" "$work/lintian.log" || true

root=$work/root
dpkg-deb -x "$deb" "$root"
pydir=$root/usr/lib/python3/dist-packages
grc=$root/usr/share/gnuradio/grc/blocks
doc=$root/usr/share/doc/gr-quenlor
for f in "$pydir/gnuradio/quenlor/__init__.py" "$grc/quenlor_power_spectrum.block.yml" "$grc/quenlor_peak.block.yml" \
    "$grc/quenlor_sink.block.yml" "$grc/quenlor.tree.yml" "$doc/examples/quenlor_tone.grc" "$doc/copyright"; do
    [ -s "$f" ] || fail "missing ${f#"$root"}"
done
ls "$pydir"/gnuradio/quenlor/quenlor_python*.so >/dev/null || fail "the Python module is not packaged"
ls "$root"/usr/lib/*/gr-quenlor/libgnuradio-quenlor.so.1 >/dev/null 2>&1 ||
    ls "$root"/usr/lib/gr-quenlor/libgnuradio-quenlor.so.1 >/dev/null || fail "the blocks' library is not packaged"
grep -q "^License: Expat" "$doc/copyright" || fail "no licence in $doc/copyright"
[ "$(zcat "$doc/changelog.gz" | head -1)" = "gr-quenlor (1.0.0) unstable; urgency=medium" ] ||
    fail "changelog.gz does not begin with version 1.0.0"

# The unpacked module, on a tone in bin 16: peak lines and the sink's files.
cd "$work"
PYTHONPATH=$pydir "$python" - "$pydir" >"$work/run.log" 2>&1 <<'PY' || { cat "$work/run.log"; exit 1; }
import cmath, sys
from gnuradio import blocks, gr, quenlor
assert quenlor.__file__.startswith(sys.argv[1]), quenlor.__file__
tone = [cmath.exp(-2j * cmath.pi * 16 * m / 256) for m in range(25600)]
tb = gr.top_block()
src = blocks.vector_source_c(tone, False)
peak, freqs, times = quenlor.peak(), blocks.vector_sink_f(), blocks.vector_sink_f()
sink = quenlor.sink("tone.r1", "tone.listing")
tb.connect(src, peak, freqs)
tb.connect((peak, 1), times)
tb.connect(src, sink)
tb.run()
assert sink.written(), sink.error()
assert "%f %f" % (times.data()[1], freqs.data()[1]) == "0.008000 1999.999878"
lines = open("t.r1").read().splitlines()
assert len(lines) == 100 and lines[1] == "0.008000 1999.999878", lines[:2]
assert open("tone.listing").read().startswith("file name is tone.r1\n")
PY
# The packaged example, compiled from the packaged GRC definitions.
mkdir "$work/example"
GRC_BLOCKS_PATH=$grc grcc -o "$work/example" "$doc/examples/quenlor_tone.grc" >"$work/grcc.log" 2>&1 </dev/null ||
    { cat "$work/grcc.log"; exit 1; }
PYTHONPATH=$pydir "$python" "$work/example/quenlor_tone.py" -o "$work/example" >"$work/example.log" 2>&1 </dev/null ||
    { cat "$work/example.log"; exit 1; }
[ "$(wc -l <"$work/example/t.r1")" -eq 100 ] || fail "the example's peak file has $(wc -l <"$work/example/t.r1") lines"
echo "package $(basename "$deb") unpacks and runs"
