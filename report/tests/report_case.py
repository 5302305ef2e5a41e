"""What the report's Python tests share: running quenlor-report, a fresh
folder per test, a batch of tone recordings made by the real tools
(report_fixture.py), and every file of a folder with its bytes."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD, SRC = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(SRC, "report", "tests"))
sys.path.insert(0, os.path.join(SRC, "report"))
import report_fixture as F  # noqa: E402

REPORT = os.path.join(SRC, "report", "quenlor-report")


def run_report(outdir, *extra, env=None):
    return subprocess.run([REPORT, *extra, "--", outdir], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)


def tree(d):
    """Every file under d with its bytes."""
    out = {}
    for root, _, names in os.walk(d):
        for n in names:
            p = os.path.join(root, n)
            with open(p, "rb") as f:
                out[os.path.relpath(p, d)] = f.read()
    return out


class Base(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qr-test-")

    @classmethod
    def tearDownClass(cls):
        if not os.environ.get("QR_KEEP"):
            shutil.rmtree(cls.tmp)

    def fresh(self, name):
        d = os.path.join(self.tmp, name)
        os.makedirs(d)
        return d

    def batch(self, name, recordings, **kw):
        """A batch of tone recordings (name: bins) in a fresh folder."""
        d = self.fresh(name)
        paths = []
        for n, bins in recordings:
            p = os.path.join(os.fsencode(d), b"in", n)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            if bins is None:
                open(p, "wb").close()
            else:
                F.tone(p, bins)
            paths.append(p)
        out = os.path.join(d, "out")
        rows = F.build(out, BUILD, paths, **kw)
        return d, out, rows
