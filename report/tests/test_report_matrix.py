"""quenlor-report's heatmap from its compiled reader of r.csv
(quenlor-report-matrix) and from its Python routine: the same files, byte
for byte, on random matrices whose cells tie often (the order, the tiles,
the overview, the similar lists), on r.csv files that are CSV at its
oddest, and the same reasons for the files it leaves out; the order by
hand in both; and the reader's memory, a record at a time.
Usage: test_report_matrix.py BUILDDIR SOURCEDIR"""
import base64
import fcntl
import json
import os
import random
import shutil
import subprocess
import sys
import unittest
from fractions import Fraction

sys.path.insert(0, os.path.join(sys.argv[2], "report", "tests"))
from report_case import Base, F, run_report, tree  # noqa: E402
from report_data import Report, load_data  # noqa: E402

HELPER = os.environ.get("QUENLOR_REPORT_MATRIX")
# Cells that tie: equal values, a value in two texts (0.500000 and 0.5,
# 0.000000 and -0.000000), and the cells that are no number.
TIES = ["0.500000", "-0.250000", "0.100000", "0.000000", "-0.000000", "1.000000", "-1.000000", "0.5", "NaN", "",
        "inf", "-inf"]


def symmetric(m, rng, pick):
    cells = [[None] * m for _ in range(m)]
    for a in range(m):
        cells[a][a] = "1.000000"
        for b in range(a + 1, m):
            cells[a][b] = cells[b][a] = pick(rng)
    return cells


def csv_text(cells, names=None):
    m = len(cells)
    names = names or ["r%d" % k for k in range(m)]
    lines = ["," + ",".join(names)] + [names[a] + "," + ",".join(cells[a]) for a in range(m)]
    return ("\n".join(lines) + "\n").encode()


def few(rng):
    return rng.choice(TIES)


def levels(rng):
    # 21 values, and now and then no number: many ties, none of them planted
    return "NaN" if rng.random() < 0.01 else "%.6f" % (rng.randrange(-10, 11) / 10.0)


class Matrix(Base):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not HELPER:
            raise unittest.SkipTest("QUENLOR_REPORT_MATRIX does not name the compiled reader")
        d = os.path.join(cls.tmp, "source")
        rec = os.path.join(d, "w.r1")
        F.tone(rec, [(b * 5) % 256 for b in range(100)])
        cls.src = os.path.join(d, "out")
        F.build(cls.src, sys.argv[1], [rec], matrix=False, specgram=False)

    def outdir(self, name, m, csv):
        """A batch of m analysed recordings (copies of one) and r.csv."""
        out = self.fresh(name)
        for f in os.listdir(self.src):
            if f != "manifest":
                os.link(os.path.join(self.src, f), os.path.join(out, f))
        with open(os.path.join(self.src, "manifest"), "rb") as f:
            head, row = f.read().rstrip(b"\n").split(b"\n")
        with open(os.path.join(out, "manifest"), "wb") as f:
            f.write(head + b"\n")
            for k in range(m):
                p = row.split(b"\t")
                p[2] = b"rec%d.r1" % k
                f.write(b"\t".join(p) + b"\n")
        with open(os.path.join(out, "r.csv"), "wb") as f:
            f.write(csv)
        return out

    def both(self, out):
        """The report's data files made with the compiled reader and with
        the Python routine: {name: bytes} of each, root.js without its
        times."""
        runs = []
        for helper in (HELPER, ""):
            shutil.rmtree(os.path.join(out, "report"), ignore_errors=True)
            if os.path.exists(os.path.join(out, "index.html")):
                os.remove(os.path.join(out, "index.html"))
            p = run_report(out, env=dict(os.environ, QUENLOR_REPORT_MATRIX=helper))
            self.assertEqual((p.returncode, p.stderr), (0, b""))
            files = tree(os.path.join(out, "report", "data"))
            root = load_data(os.path.join(out, "report", "data", "root.js"))
            files["root.js"] = json.dumps(dict(root, made=0, manifest=0)).encode()
            runs.append(files)
        return runs

    def same(self, out):
        compiled, python = self.both(out)
        self.assertEqual(sorted(compiled), sorted(python))
        for name in compiled:
            self.assertEqual(compiled[name], python[name], name)
        return Report(out)

    def test_random_matrices_with_ties(self):
        rng = random.Random(33)
        # (name, recordings, cells)
        cases = [("one", 1, [["1.000000"]]), ("two", 2, symmetric(2, rng, few)), ("three", 3, symmetric(3, rng, few)),
                 ("ties", 40, symmetric(40, rng, few)),
                 ("mirrors differ", 60, [[few(rng) for _ in range(60)] for _ in range(60)]),
                 ("levels", 300, symmetric(300, rng, levels))]
        # a row and column with no value at all, and cells no single-precision r prints
        empty = cases[-1][2]
        for k in range(300):
            empty[77][k] = empty[k][77] = ""
        empty[3][4] = empty[4][3] = "1" * 300 + ".000000"
        empty[5][6] = empty[6][5] = "-" + "9" * 45 + ".5"
        for name, m, cells in cases:
            with self.subTest(name):
                R = self.same(self.outdir(name.replace(" ", "-"), m, csv_text(cells)))
                mx, grid = R.matrix()
                self.assertEqual(sorted(mx["ids"]), list(range(1, m + 1)))
                # the tiles hold r.csv's cells (every one a number, NaN,
                # inf, -inf or nothing), each as its text, in the order
                for a, ia in enumerate(mx["ids"]):
                    self.assertEqual(grid[a], [cells[ia - 1][ib - 1] for ib in mx["ids"]])
                self.assertEqual(mx["sym"], name != "mirrors differ")

    def test_levels(self):
        # more recordings than the top level's 64 blocks a side: levels of
        # blocks of 2, 4 and 8 cells a side (131, 66 and 33 blocks)
        rng = random.Random(7)
        m = 261
        cells = symmetric(m, rng, levels)
        for k in range(m):
            cells[100][k] = cells[k][100] = ""
        cells[7][9] = cells[9][7] = "2.5"
        cells[8][200] = cells[200][8] = "-0.0000004"
        R = self.same(self.outdir("blocks", m, csv_text(cells)))
        mx, _ = R.matrix()
        self.assertEqual([(L["k"], L["g"]) for L in mx["levels"]], [(1, 131), (2, 66), (3, 33)])
        ids = [i - 1 for i in mx["ids"]]
        for L in mx["levels"]:
            g, side = L["g"], 2 ** L["k"]
            got = bytearray(g * g)
            for name, key in L["tiles"].items():
                A, B = map(int, name.split("-"))
                t = R.file(key)
                raw = base64.b64decode(t["levels"])
                for u in range(t["h"]):
                    for v in range(t["w"]):
                        got[(A * 256 + u) * g + B * 256 + v] = got[(B * 256 + v) * g + A * 256 + u] = raw[u * t["w"] + v]
            # each block from the cells it covers: black (0) when one has no
            # value, else NaN (1) when one is NaN, else 2 + their mean r, each
            # r between -1 and 1 in millionths, on 254 levels, half to even
            for u in range(g):
                for v in range(g):
                    block = [cells[ids[a]][ids[b]] for a in range(u * side, min(m, (u + 1) * side))
                             for b in range(v * side, min(m, (v + 1) * side))]
                    if "" in block:
                        want = 0
                    elif "NaN" in block:
                        want = 1
                    else:
                        mean = Fraction(sum(round(max(-1.0, min(1.0, float(c))) * 10 ** 6) for c in block),
                                        len(block) * 10 ** 6)
                        want = 2 + round((mean + 1) / 2 * 253)
                    self.assertEqual(got[u * g + v], want, (L["k"], u, v))

    def test_csv_at_its_oddest(self):
        # quoted names with a comma, a quote, a line break and a CR; CR LF
        # line ends; empty lines; a quoted cell; text after a closing quote;
        # a quote inside a plain cell; no line break at the end
        names = ['"a,b"', '"say ""hi"""', '"two\nlines"', '"cr\rhere"']
        rows = [["1.000000", '"0.500000"', "0.25", '0.1"x'],
                ['"0.500000"', "1.000000", '"-0.5"00', "NaN"],
                ["0.25", "-0.500000", "1.000000", ""],
                ['0.1"x', "NaN", "", "1.000000"]]
        want = [["1.000000", "0.500000", "0.25", ""], ["0.500000", "1.000000", "-0.500", "NaN"],
                ["0.25", "-0.500000", "1.000000", ""], ["", "NaN", "", "1.000000"]]
        # line ends CR LF, then CR alone, with empty lines after the first
        for k, (end, gap) in enumerate((("\r\n", "\r\n"), ("\r", "\n\n\r"))):
            text = "," + ",".join(names) + end + gap
            text += end.join(names[a] + "," + ",".join(rows[a]) for a in range(4)) + "\n\n"
            R = self.same(self.outdir("odd%d" % k, 4, text.rstrip("\n").encode()))
            mx, grid = R.matrix()
            got = {(mx["ids"][a], mx["ids"][b]): grid[a][b] for a in range(4) for b in range(4)}
            # the cells as read: unquoted, what follows a closing quote kept, the rest no number
            self.assertEqual(got, {(a + 1, b + 1): want[a][b] for a in range(4) for b in range(4)})
        self.assertFalse(mx["sym"])

    def test_left_out_alike(self):
        # (r.csv, words of the reason): the same from both readers
        two = csv_text([["1.000000", "0.5"], ["0.5", "1.000000"]])
        cases = [(two.replace(b",0.5\n", b"\n", 1), "not a square table of 2 recordings"),
                 (two + b"r2,0.1,0.2\n", "not a square table of 2 recordings"),
                 (two.replace(b"\nr1,", b"\n", 1), "not a square table of 2 recordings"),
                 (csv_text([["1.000000"]]), "r.csv holds 1 recording but the manifest has 2 "),
                 (b"", "r.csv holds 0 recordings but the manifest has 2 "),
                 (b',"' + b"x" * 131073 + b'",b\n', "it has a field longer than 131072 bytes"),
                 (b',"' + b"x" * 200000, "it has a field longer than 131072 bytes"),
                 (two.replace(b"1.000000,0.5\n", b"1.000000," + b"5" * 131073 + b"\n", 1),
                  "it has a field longer than 131072 bytes"),
                 (two.replace(b"1.000000,0.5\n", b"1.000000,0.5," + b"5" * 131073 + b"\n", 1),
                  "it has a field longer than 131072 bytes")]
        for k, (csv, words) in enumerate(cases):
            with self.subTest(k):
                out = self.outdir("left%d" % k, 2, csv)
                reasons = []
                for helper in (HELPER, ""):
                    p = run_report(out, env=dict(os.environ, QUENLOR_REPORT_MATRIX=helper))
                    self.assertEqual((p.returncode, p.stderr), (0, b""))
                    reasons.append(Report(out).root["matrix"]["reason"])
                self.assertEqual(reasons[0], reasons[1])
                self.assertIn(words, reasons[0])

    def test_longest_field(self):
        # a cell of 131072 bytes is read (as no number), as Python's csv reads it
        text = csv_text([["1.000000", "0.5"], ["0.5", "1.000000"]]).replace(b",0.5\n", b"," + b"5" * 131072 + b"\n", 1)
        R = self.same(self.outdir("longest", 2, text))
        mx, grid = R.matrix()
        self.assertEqual(grid[0][1], "")
        self.assertEqual(grid[1][0], "0.5")

    def test_order_by_hand(self):
        # r(1,4) = 0.9 and r(2,3) = 0.8, 0.1 between the rest, recording 5
        # NaN throughout: the nearest-neighbour chain from recording 1 merges
        # {1,4} (distance 0.1), then from {1,4} (0.9 to both 2 and 3, the
        # lower index first) reaches 2, whose nearest is 3 (0.2): {2,3}; then
        # {1,4} and {2,3} (0.9) and last 5 (distance 1): order 1 4 2 3 5.
        hi = {(0, 3): "0.900000", (1, 2): "0.800000"}
        cells = [["NaN" if 4 in (a, b) else "1.000000" if a == b else hi.get((min(a, b), max(a, b)), "0.100000")
                  for b in range(5)] for a in range(5)]
        out = self.outdir("hand", 5, csv_text(cells))
        for helper in (HELPER, ""):
            p = run_report(out, env=dict(os.environ, QUENLOR_REPORT_MATRIX=helper))
            self.assertEqual(p.returncode, 0)
            mx, _ = Report(out).matrix()
            self.assertEqual(mx["ids"], [1, 4, 2, 3, 5], helper)

    def test_memory_a_record_at_a_time(self):
        # 2,000 recordings: the reader's memory is the matrix's 8 bytes a
        # pair (16 MB) and what it holds of a few rows for each CPU (here
        # one of the test's own), not r.csv's 36 MB of text held whole. Every r is 0.5, every distance 0.5 and every
        # mean of them 0.5 exactly: all tie, and the chain from the lowest
        # takes the recordings in their order.
        with open(HELPER, "rb") as f:
            if b"__asan_init" in f.read():
                self.skipTest("the reader is built with AddressSanitizer, whose memory is not the reader's")
        m = 2000
        line = ",".join(["0.500000"] * m)
        text = ("," + ",".join("r%d" % k for k in range(m)) + "\n" +
                "".join("r%d,%s\n" % (k, line) for k in range(m))).encode()
        out = self.outdir("memory", m, text)
        data = os.path.join(out, "data")
        os.makedirs(data)
        p = subprocess.Popen([HELPER, "--", os.path.join(out, "r.csv"), str(m), "20000", data, "1", "256", "1024"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             preexec_fn=lambda: os.sched_setaffinity(0, {min(os.sched_getaffinity(0))}))
        # It writes when it is done, more than a pipe holds: while it waits
        # for the rest to be read, its peak memory is there to be seen.
        capacity = fcntl.fcntl(p.stdout.fileno(), 1032)  # F_GETPIPE_SZ
        stdout = p.stdout.read(1)
        with open("/proc/%d/status" % p.pid) as f:
            peak = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:")) * 1024
        stdout += p.stdout.read()
        self.assertEqual(p.wait(), 0)
        self.assertGreater(len(stdout), 2 * capacity)
        self.assertLess(peak, m * (m - 1) // 2 * 8 + len(text) // 2, peak)
        lines = stdout.decode().split("\n")
        self.assertEqual(lines[0], "ok 2000 1")
        self.assertEqual(lines[1], "order " + " ".join(map(str, range(m))))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
