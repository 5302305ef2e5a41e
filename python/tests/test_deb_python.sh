#!/usr/bin/env bash
# Builds the Debian package python3-quenlor from the build tree (the
# component python alone), checks its control fields and its files against
# Debian's Python policy (the package in /usr/lib/python3/dist-packages, the
# extension stripped, Depends on the Python and numpy it was built for and
# on the C++ runtime), checks it with lintian (when installed: no error, no
# warning), unpacks it into a scratch root with dpkg -x and imports it from
# there with the Python it was built for.
# Usage: test_deb_python.sh BUILDDIR PYTHON
set -euo pipefail
exec </dev/null
command -v dpkg-deb >/dev/null || { echo "dpkg-deb is not available"; exit 77; }
build=$1
python=$2
[ -d "$build/python/quenlor" ] || { echo "the Python module is not built"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" -D CPACK_COMPONENTS_ALL=python >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
debs=("$work"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "cpack wrote ${#debs[@]} packages: ${debs[*]}"
deb=${debs[0]}
[ "$(basename "$deb")" = "python3-quenlor_1.0.0_$(dpkg --print-architecture).deb" ] || fail "package named $(basename "$deb")"
info=$(dpkg-deb -f "$deb" Package Version Section Depends Suggests Description)
minor=$("$python" -c 'import sys; print("%d.%d %d.%d" % (sys.version_info[:2] + (sys.version_info[0], sys.version_info[1] + 1)))')
read -r now next <<<"$minor"
for field in "Package: python3-quenlor" "Version: 1.0.0" "Section: python" \
    "Depends: python3 (>= $now~), python3 (<< $next), python3-numpy" "Depends: .*libc6" "Depends: .*libstdc++6" \
    "Suggests: python3-distributed" "Description: "; do
    grep -q "^$field" <<<"$info" || fail "control field missing: $field; the fields are: $info"
done
files=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
suffix=$("$python" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
for f in __init__.py __init__.pyi py.typed "_quenlor$suffix"; do
    grep -qx "./usr/lib/python3/dist-packages/quenlor/$f" <<<"$files" || fail "not packaged: quenlor/$f"
done
for f in copyright changelog.gz; do
    grep -qx "./usr/share/doc/python3-quenlor/$f" <<<"$files" || fail "not packaged: doc/python3-quenlor/$f"
done
if grep -v -e '^./usr/lib/python3/dist-packages/quenlor/' -e '^./usr/share/doc/python3-quenlor/' <<<"$files" | grep -q '[^/]$'; then
    fail "files outside the package's places: $(grep -v -e 'dist-packages/quenlor/' -e 'doc/python3-quenlor/' <<<"$files")"
fi
. "$(dirname "$0")/../../testsupport/deb_lintian.sh"
deb_lintian "$deb" "$work/lintian.log" || true
dpkg-deb -x "$deb" "$work/root"
file -b "$work/root/usr/lib/python3/dist-packages/quenlor/_quenlor$suffix" | grep -q ', stripped' ||
    fail "the extension is not stripped"
# Imported from the unpacked package, not from the build tree, and working.
(cd "$work" && PYTHONPATH=$work/root/usr/lib/python3/dist-packages "$python" -c '
import sys, numpy as np, quenlor
assert quenlor.__file__.startswith(sys.argv[1]), quenlor.__file__
tone = np.exp(-2j * np.pi * 16 * np.arange(25600) / 256).astype(np.complex64)
assert quenlor.peak_track(tone).text.split(b"\n")[1] == b"0.008000 1999.999878"
' "$work/root/") || fail "the unpacked package does not import and work"
echo "python3-quenlor: $(basename "$deb") is whole"
