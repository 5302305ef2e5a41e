"""The README's Dask recipe as it stands there: the peak tracks of an
archive on a LocalCluster of two worker processes and its r.csv, byte for
byte the one quenlor-batch --matrix writes for the same archive (names
that need quotes and the ' guard, a short recording, a random one, and an
empty one that both leave out)."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import BATCH, QUENLOR, SOURCE, TOLVAR, WORKER


def readme_recipe(name):
    lines = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read().splitlines()
    at = lines.index("<!-- recipe: %s -->" % name)
    assert lines[at + 1] == "```python"
    end = lines.index("```", at + 2)
    return "\n".join(lines[at + 2:end]) + "\n"


ARCHIVE = [("demo.r1", "demo.r1"), ("seed7.r2", "seed7.r1"), ("random.r3", "random.r1"), ("nan.r4", "=nan.r1"),
           ("short.r7", "short, cut.r1"), ("zero.r8", 'zero"s.r1'), ("empty.r11", "empty.r1")]


def test_dask_recipe_writes_quenlor_batchs_r_csv(fixtures, tmp_path):
    if shutil.which("parallel") is None:
        pytest.skip("GNU parallel is not installed")
    work = tmp_path / "dask"
    (work / "archive").mkdir(parents=True)
    for src, name in ARCHIVE:
        shutil.copy(os.path.join(fixtures, src), work / "archive" / name)
    (work / "recipe.py").write_text(readme_recipe("python-dask"))
    # Dask's scratch space in the test's own directory.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), DASK_TEMPORARY_DIRECTORY=str(tmp_path / "scratch"))
    p = subprocess.run([sys.executable, "recipe.py"], cwd=str(work), env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=300)
    assert p.returncode == 0, p.stderr.decode(errors="replace")

    paths = sorted(str(work / "archive" / n) for _, n in ARCHIVE)
    env = dict(os.environ, QUENLOR=QUENLOR, TOLVAR=TOLVAR, QUENLOR_BATCH_WORKER=WORKER)
    b = subprocess.run([BATCH, "--matrix", "-o", str(tmp_path / "out"), "--"] + paths, cwd=str(tmp_path), env=env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    # The empty recording fails in the batch, as in the recipe.
    assert b.returncode == 1 and b"FAILED" in b.stderr and b"empty.r1" in b.stderr, b.stderr
    want = (tmp_path / "out" / "r.csv").read_bytes()
    assert b"'=nan.r1" in want and b'"short, cut.r1"' in want and b'"zero""s.r1"' in want
    assert (work / "r.csv").read_bytes() == want
    assert sorted(os.listdir(work)) == ["archive", "r.csv", "recipe.py"]
