#!/usr/bin/env bash
# Builds the Debian package from the build tree, checks it with lintian
# (when installed: no error, no warning), unpacks it into a scratch root
# with dpkg -x and runs the programs from there. First, cpack without
# dpkg-shlibdeps and without file, which compute the package's Depends,
# must fail and write no package.
# Usage: test_deb.sh BUILDDIR
set -eu
command -v dpkg-deb >/dev/null || { echo "dpkg-deb is not available"; exit 77; }
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# without TOOL: a directory of links to every program on PATH but TOOL.
without() {
    local dir=$work/without-$1 d f
    mkdir "$dir"
    local IFS=:
    for d in $PATH; do
        for f in "$d"/*; do
            [ -x "$f" ] && [ ! -d "$f" ] && [ "${f##*/}" != "$1" ] && [ ! -e "$dir/${f##*/}" ] &&
                ln -s "$f" "$dir/${f##*/}"
        done
    done
    echo "$dir"
}
for tool in dpkg-shlibdeps file; do
    dir=$(without "$tool")
    if PATH=$dir cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/no-$tool" >"$work/cpack.log" 2>&1; then
        echo "cpack without $tool succeeded:"; cat "$work/cpack.log"; exit 1
    fi
    if ls "$work/no-$tool"/*.deb >/dev/null 2>&1; then echo "cpack without $tool wrote a package"; exit 1; fi
    tr -s ' \n' '  ' <"$work/cpack.log" | grep -q "dependencies cannot be computed without $tool (package" ||
        { echo "cpack without $tool said:"; cat "$work/cpack.log"; exit 1; }
done
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/pkg/quenlor-tools_*.deb)
info=$(dpkg-deb -f "$deb" Package Version Architecture Maintainer Section Depends Recommends Suggests Description)
# What quenlor-plot and quenlor-batch cannot run without is recommended, so
# that apt installs it; ssh, rsync (for -S) and sox (the format recipes) are
# suggested.
for field in "Package: quenlor-tools" "Version: 1.0.0" "Section: science" "Maintainer: " "Depends: .*libc6" \
    "Recommends: gnuplot-nox | gnuplot, parallel\$" "Suggests: openssh-client, rsync, sox\$" "Description: "; do
    grep -q "^$field" <<<"$info" || { echo "control field missing: $field"; echo "$info"; exit 1; }
done
# Informational tags too: binary-has-unneeded-section (a .comment left in
# an ELF file) is one of them.
. "$(dirname "$0")/../testsupport/deb_lintian.sh"
if deb_lintian "$deb" "$work/lintian.log" --display-info; then
    if grep -E 'binary-has-unneeded-section' "$work/lintian.log"; then exit 1; fi
fi
dpkg-deb -x "$deb" "$work/root"
bin=$work/root/usr/bin
for p in quenlor tolvar pairdump realdump quenlor-plot quenlor-batch quenlor-report; do
    [ -x "$bin/$p" ] || { echo "missing $bin/$p"; exit 1; }
done
[ -x "$bin/quenlor-specgram" ] || { echo "quenlor-specgram is not packaged"; exit 1; }
[ -x "$work/root/usr/libexec/quenlor-tools/quenlor-batch-worker" ] || { echo "quenlor-batch's worker is not packaged"; exit 1; }
for p in quenlor tolvar pairdump realdump quenlor-specgram quenlor-plot quenlor-batch quenlor-report; do
    [ -s "$work/root/usr/share/man/man1/$p.1.gz" ] || { echo "missing manual page $p.1.gz"; exit 1; }
    zcat "$work/root/usr/share/man/man1/$p.1.gz" | grep -q "^\.TH" || { echo "bad manual page $p"; exit 1; }
done
# The licence and the changelog, whose version is the package's.
doc=$work/root/usr/share/doc/quenlor-tools
grep -q "^License: Expat" "$doc/copyright" || { echo "no licence in $doc/copyright"; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
[ "$(zcat "$doc/changelog.gz" | head -1)" = "quenlor-tools ($version) unstable; urgency=medium" ] ||
    { echo "changelog.gz does not begin with version $version"; exit 1; }
# The changelog names every program the package installs.
for p in "$bin"/*; do
    zcat "$doc/changelog.gz" | grep -qw -- "${p##*/}" || { echo "the changelog does not name ${p##*/}"; exit 1; }
done
# Hardened programs: position-independent, relocations read-only and bound now.
for p in quenlor tolvar pairdump realdump quenlor-specgram; do
    dyn=$(readelf -d "$bin/$p")
    grep -q "FLAGS_1.*NOW.*PIE\|FLAGS_1.*PIE.*NOW" <<<"$dyn" || { echo "$p is not PIE with BIND_NOW: $(grep FLAGS <<<"$dyn")"; exit 1; }
    readelf -l "$bin/$p" | grep -q GNU_RELRO || { echo "$p has no RELRO segment"; exit 1; }
done
# Stripped as Debian strips: no ELF file of the package keeps the compilers'
# .comment section (lintian's binary-has-unneeded-section).
elves=0
for f in "$bin"/* "$work"/root/usr/libexec/quenlor-tools/*; do
    [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] || continue
    elves=$((elves + 1))
    if readelf -S "$f" | grep -q '\.comment'; then echo "${f##*/} keeps a .comment section"; exit 1; fi
done
[ "$elves" -ge 7 ] || { echo "only $elves ELF files in the package"; exit 1; }
# Run the packaged programs on a recording of one tone in bin 16.
cd "$work"
awk 'BEGIN { pi = atan2(0, -1); for (m = 0; m < 25600; m++) printf "%.9f %.9f\n", cos(-2*pi*16*m/256), sin(-2*pi*16*m/256) }' |
    perl -ne 'print pack("f<f<", split)' > tone.r1
"$bin/quenlor" -f tone.r1 > listing.txt
[ "$(wc -l < t.r1)" -eq 100 ] || { echo "peak file has $(wc -l < t.r1) lines"; exit 1; }
grep -qx "0.008000 1999.999878" t.r1 || { echo "unexpected peak track:"; head -3 t.r1; exit 1; }
[ "$("$bin/tolvar" t.r1 t.r1)" = "r -nan" ] || { echo "tolvar on a constant track"; exit 1; }
[ "$("$bin/pairdump" tone.r1 | head -1)" = "$(printf '1.000000\t-0.000000')" ] || { echo "pairdump"; exit 1; }
[ "$("$bin/realdump" tone.r1 | wc -l)" -eq 256 ] || { echo "realdump"; exit 1; }
"$bin/quenlor-specgram" tone.r1 | awk '!/^#/ && n++ && $(2 + 144) < 65535 { bad = 1 } END { exit bad || n != 101 }' ||
    { echo "quenlor-specgram"; exit 1; }
# The packaged quenlor-report finds its page files under share/ and writes a
# report of a one-recording batch.
mkdir out
cp t.r1 out/tone.r1.peaks
cp listing.txt out/tone.r1.listing
printf 'quenlor-batch manifest 1\nanalysed\ttone.r1\ttone.r1\t\tx\n' > out/manifest
for h in quenlor-report-scan quenlor-report-matrix; do
    [ -x "$work/root/usr/libexec/quenlor-tools/$h" ] || { echo "$h is not packaged"; exit 1; }
done
"$bin/quenlor-report" out || { echo "quenlor-report"; exit 1; }
[ -s out/index.html ] && [ -s out/report/index.js ] && [ -s out/report/rec.html ] && [ -s out/report/data/root.js ] ||
    { echo "quenlor-report wrote no report"; exit 1; }
echo "package $(basename "$deb") unpacks and runs"
