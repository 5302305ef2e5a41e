#!/usr/bin/env bash
# Runs one of the module's pytest files against a build tree: the package
# from BUILDDIR/python first on PYTHONPATH, the programs from BUILDDIR.
# Exits 77 (skipped) when pytest, or a Python module the file needs, cannot
# be imported by PYTHON.
# Usage: run_pytest.sh PYTHON BUILDDIR SOURCEDIR TESTFILE [MODULE...]
set -euo pipefail
python=$1 build=$2 src=$3 file=$4
shift 4
for m in pytest "$@"; do
    "$python" -c "import $m" 2>/dev/null </dev/null || { echo "$python cannot import $m: not tested"; exit 77; }
done
export PYTHONPATH=$build/python${PYTHONPATH:+:$PYTHONPATH}
export QUENLOR_BUILD=$build QUENLOR_SOURCE=$src
# Nothing is written into the source tree; each file's scratch is its own,
# in the build tree (pytest empties it first).
export PYTHONDONTWRITEBYTECODE=1
scratch=$build/python/tests/scratch
mkdir -p "$scratch"
exec "$python" -m pytest -q -p no:cacheprovider --basetemp="$scratch/${file%.py}" \
    "$src/python/tests/$file" </dev/null
