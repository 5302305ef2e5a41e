"""quenlor-report on batch directories made by the real tools (see
report_fixture.py): exit status, the data the page is built from, the
heatmap's order for a planted archive of three groups, SigMF, names that are
not text, and the size of what it writes.
Usage: test_report.py BUILDDIR SOURCEDIR"""
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

BUILD, SRC = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(SRC, "report", "tests"))
import report_fixture as F  # noqa: E402

REPORT = os.path.join(SRC, "report", "quenlor-report")


def run_report(outdir, *extra):
    return subprocess.run([REPORT, *extra, "--", outdir], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def load_data(path):
    """The object a report data file stores, read back as JSON."""
    with open(path, "rb") as f:
        text = f.read().decode("ascii")
    m = re.fullmatch(r'\(window\.QRD = window\.QRD \|\| \{\}\)\["([a-z0-9-]+)"\] = (.*);\n', text, re.S)
    assert m, "not a data file: %s" % path
    return json.loads(m.group(2))


def group_bins(g, member):
    """Peak bins of recording `member` of group g: the group's own pattern
    (a fixed random walk) with a few blocks changed per member, so tracks
    correlate strongly within a group and hardly across groups."""
    rng = random.Random(1000 + g)
    walk = [rng.randrange(-100, 100) for _ in range(100)]
    mr = random.Random(77 * g + member)
    for _ in range(6):
        walk[mr.randrange(100)] = mr.randrange(-100, 100)
    return [b % 256 for b in walk]


class Report(unittest.TestCase):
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

    def test_status(self):
        # (what OUTDIR is, expected exit status, words the message holds)
        d = self.fresh("status")
        nodir = os.path.join(d, "missing")
        plain = os.path.join(d, "plain")
        os.makedirs(plain)
        wrong = os.path.join(d, "wrong")
        os.makedirs(wrong)
        with open(os.path.join(wrong, "manifest"), "wb") as f:
            f.write(b"something else\n")
        badline = os.path.join(d, "badline")
        os.makedirs(badline)
        with open(os.path.join(badline, "manifest"), "wb") as f:
            f.write(b"quenlor-batch manifest 1\nanalysed\tonly two fields\n")
        cases = [(nodir, 1, "not a directory"), (plain, 1, "no manifest"),
                 (wrong, 1, "not a quenlor-batch manifest"), (badline, 1, "line 2")]
        for outdir, status, words in cases:
            p = run_report(outdir)
            self.assertEqual(p.returncode, status, outdir)
            err = p.stderr.decode()
            self.assertTrue(err.startswith("quenlor-report: "), err)
            self.assertIn(words, err)
            self.assertEqual(err.count("\n"), 1, err)
            self.assertFalse(os.path.exists(os.path.join(outdir, "index.html")))
        # (arguments, the start of the message)
        for args, words in (([], "usage: quenlor-report"), (["-x", plain], "quenlor-report: unknown option -x"),
                            ([plain, plain], "usage: quenlor-report")):
            p = subprocess.run([REPORT, *args], stdin=subprocess.DEVNULL, capture_output=True)
            self.assertEqual(p.returncode, 1)
            self.assertTrue(p.stderr.decode().startswith(words), p.stderr)
        h = subprocess.run([REPORT, "--help"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        self.assertEqual(h.returncode, 0)
        self.assertTrue(h.stdout.startswith(b"usage: quenlor-report"))

    def test_unwritable(self):
        d = self.fresh("ro")
        rec = os.path.join(d, "a.r1")
        F.tone(rec, [5] * 100)
        out = os.path.join(d, "out")
        F.build(out, BUILD, [rec], matrix=False)
        os.chmod(out, 0o555)
        try:
            cmd = [REPORT, out]
            if os.geteuid() == 0:
                # root writes anywhere: run as nobody to meet the refusal
                if shutil.which("setpriv") is None:
                    self.skipTest("no setpriv to drop root")
                os.chmod(self.tmp, 0o755)
                os.chmod(d, 0o755)
                # a copy of the program that nobody may read, wherever the source is
                copy = os.path.join(d, "report")
                shutil.copytree(os.path.join(SRC, "report"), copy)
                cmd = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3",
                       os.path.join(copy, "quenlor-report"), out]
            p = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=dict(os.environ, QUENLOR_REPORT_SCAN=""))
        finally:
            os.chmod(out, 0o755)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertRegex(p.stderr.decode(), r"^quenlor-report: cannot write in .*out: Permission denied\n$")
        self.assertFalse(os.path.exists(os.path.join(out, "index.html")))

    def test_failures_and_summary(self):
        d = self.fresh("mixed")
        good = os.path.join(d, "good.r1")
        F.tone(good, [(b * 3) % 256 for b in range(100)])
        short = os.path.join(d, "short.r1")
        F.tone(short, [7, 8, 9])  # 3 blocks: a warning
        empty = os.path.join(d, "empty.r1")
        open(empty, "wb").close()  # fails
        later = os.path.join(d, "later.r1")
        F.tone(later, [1] * 100)
        out = os.path.join(d, "out")
        rows = F.build(out, BUILD, [good, short, empty, later], notrun={3})
        self.assertEqual([r[0] for r in rows], ["analysed", "warning", "failed", "notrun"])
        p = run_report(out)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr, b"")
        t = load_data(os.path.join(out, "report", "data", "table.js"))
        self.assertEqual(t["summary"], "4 recordings, 2 analysed, 1 with warnings, 1 failed, interrupted, 1 not run")
        self.assertEqual([r[3] for r in t["rows"]], ["analysed", "warning", "failed", "notrun"])
        self.assertEqual([r[6] for r in t["rows"]], [100, 3, None, None])
        self.assertIn("holds no complete sample", t["rows"][2][4])
        self.assertIn("3 of 100 blocks analysed", t["rows"][1][4])
        # the strongest cell of good.r1's spectrogram: every block holds a
        # unit tone (power 65536, 0 dBFS) in one bin, and the two blocks of
        # each row in different bins, so a row's best mean is 65536/2
        self.assertEqual(float(t["rows"][0][7][1]), 32768.0)
        rec1 = load_data(os.path.join(out, "report", "data", "rec", "1.js"))
        self.assertEqual(rec1["peaks"].count("\n"), 99)
        self.assertEqual(rec1["spectrum"].count("\n"), 255)
        # block 1 holds bin 3: 3 * 124.999992 Hz, as the listing prints it
        self.assertEqual(rec1["peaks"].split("\n")[1], "0.008000 374.999969")
        # a stale file of an earlier batch is not linked from a row not run
        with open(os.path.join(out, "later.r1.peaks"), "w") as f:
            f.write("0.000000 1.0\n")
        self.assertEqual(run_report(out).returncode, 0)
        rec4 = load_data(os.path.join(out, "report", "data", "rec", "4.js"))
        self.assertEqual((rec4["links"], rec4["peaks"]), ({}, None))
        self.assertEqual([r[6] for r in load_data(os.path.join(out, "report", "data", "table.js"))["rows"]],
                         [100, 3, None, None])
        # a rerun replaces the report whole and leaves nothing else behind
        before = sorted(os.listdir(out))
        self.assertEqual(run_report(out).returncode, 0)
        self.assertEqual(sorted(os.listdir(out)), before)
        self.assertTrue(all(not n.startswith(".report-") for n in before))

    def test_planted_groups_sit_together(self):
        d = self.fresh("groups")
        recs = []
        for member in range(4):
            for g in range(3):  # interleaved: a0 b0 c0 a1 b1 c1 ...
                p = os.path.join(d, "g%d-m%d.r1" % (g, member))
                F.tone(p, group_bins(g, member))
                recs.append(p)
        out = os.path.join(d, "out")
        F.build(out, BUILD, recs, specgram=False)
        self.assertEqual(run_report(out).returncode, 0)
        m = load_data(os.path.join(out, "report", "data", "matrix.js"))
        self.assertEqual(m["n"], 12)
        groups = [int(re.search(r"g(\d)-", n).group(1)) for n in m["names"]]
        # each group contiguous: the group changes exactly twice along the order
        self.assertEqual(sum(1 for a, b in zip(groups, groups[1:]) if a != b), 2, groups)
        self.assertEqual(sorted(groups), [0] * 4 + [1] * 4 + [2] * 4)
        # the cells are r.csv's, permuted by the order (ids are 1-based)
        with open(os.path.join(out, "r.csv")) as f:
            csv_rows = [line.rstrip("\n").split(",")[1:] for line in f][1:]
        for a, ia in enumerate(m["ids"]):
            cells = m["rows"][a].split(",")
            for b, ib in enumerate(m["ids"]):
                self.assertEqual(cells[b], csv_rows[ia - 1][ib - 1])
        # the planted structure itself, by a second computation of r
        within = F.pearson_r([float(x) for x in group_bins(0, 0)], [float(x) for x in group_bins(0, 1)])
        self.assertGreater(within, 0.8)
        # each page lists its group's three others as the most similar
        for i, p in enumerate(recs):
            rec = load_data(os.path.join(out, "report", "data", "rec", "%d.js" % (i + 1)))
            g = i % 3
            most = [int(re.search(r"g(\d)-", e[1]).group(1)) for e in rec["similar"]["most"][:3]]
            self.assertEqual(most, [g] * 3, rec["similar"])
            rs = [float(e[2]) for e in rec["similar"]["most"]]
            self.assertEqual(rs, sorted(rs, reverse=True))
            # ten most similar, then the rest (one) as the least similar
            self.assertEqual((len(rec["similar"]["most"]), len(rec["similar"]["least"])), (10, 1))
            self.assertEqual(rec["similar"]["nan"], 0)

    def test_matrix_left_out(self):
        d = self.fresh("big")
        rec = os.path.join(d, "a.r1")
        F.tone(rec, [(b * 5) % 256 for b in range(100)])
        # (r.csv text, words of the reason the page gives)
        header = "," + ",".join("n%d.r1" % k for k in range(2001)) + "\n"
        cases = [(header + "n0.r1,1.000000\n", "more than the 2000"),
                 (",a.r1,b.r1\na.r1,1.000000,0.5\nb.r1,0.5,1.000000\n", "belongs to another batch")]
        for k, (csv, words) in enumerate(cases):
            out = os.path.join(d, "out%d" % k)
            F.build(out, BUILD, [rec], matrix=False)
            with open(os.path.join(out, "r.csv"), "w") as f:
                f.write(csv)
            self.assertEqual(run_report(out).returncode, 0)
            t = load_data(os.path.join(out, "report", "data", "table.js"))
            self.assertIn(words, t["matrix"]["reason"])
            self.assertNotIn("href", t["matrix"])
            self.assertFalse(os.path.exists(os.path.join(out, "report", "matrix.html")))

    def test_sigmf(self):
        d = self.fresh("sigmf")
        meta = {
            "ok": {"global": {"core:sample_rate": 32000, "core:datatype": "cf32_le", "core:hw": "<b>rx</b>",
                              "core:description": "bench & co"}, "captures": [{"core:datetime": "2026-01-02T03:04:05Z"}]},
            "rate": {"global": {"core:sample_rate": 48000, "core:datatype": "cf32_le"}},
            "type": {"global": {"core:sample_rate": 32000, "core:datatype": "ci16_le"}},
            "broken": None,
        }
        # (recording, SigMF warnings' words, fields shown)
        expect = {"ok": ([], {"core:sample_rate": "32000", "core:datatype": "cf32_le", "core:hw": "<b>rx</b>",
                              "core:description": "bench & co", "core:datetime": "2026-01-02T03:04:05Z"}),
                  "rate": (["sample rate 48000", "48000/32,000"], {"core:sample_rate": "48000", "core:datatype": "cf32_le"}),
                  "type": (['datatype "ci16_le"'], {"core:sample_rate": "32000", "core:datatype": "ci16_le"}),
                  "broken": (["not valid JSON"], {})}
        recs = []
        for name, doc in meta.items():
            p = os.path.join(d, name + ".sigmf-data")
            F.tone(p, [9] * 100)
            with open(os.path.join(d, name + ".sigmf-meta"), "w") as f:
                f.write(json.dumps(doc) if doc is not None else '{"global": {')
            recs.append(p)
        plain = os.path.join(d, "plain.sigmf-data")  # no meta beside it
        F.tone(plain, [9] * 100)
        recs.append(plain)
        out = os.path.join(d, "out")
        F.build(out, BUILD, recs, matrix=False)
        self.assertEqual(run_report(out).returncode, 0)
        for i, name in enumerate(list(meta) + ["plain"]):
            rec = load_data(os.path.join(out, "report", "data", "rec", "%d.js" % (i + 1)))
            if name == "plain":
                self.assertIsNone(rec["sigmf"])
                self.assertEqual(rec["sigmfwarn"], [])
                continue
            words, fields = expect[name]
            self.assertEqual(rec["sigmf"], fields, name)
            self.assertEqual(len(rec["sigmfwarn"]), 1 if words else 0, rec["sigmfwarn"])
            for w in words:
                self.assertIn(w, rec["sigmfwarn"][0])
            self.assertEqual(rec["status"], "analysed")

    def test_names_are_data(self):
        d = self.fresh("names")
        names = [b"<img src=x onerror=alert(1)>.r1", b'"><script>alert(1)</script>.r1',
                 b"javascript:alert(1).r1", b"q'\"&%#?.r1", b"two\nlines.r1", b"bad\xff\xfe.r1",
                 b"sep\xe2\x80\xa8line.r1", b"=sum(A1).r1"]
        recs = []
        for k, n in enumerate(names):
            p = os.path.join(os.fsencode(d), n)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            F.tone(p, [(b * (k + 2)) % 256 for b in range(100)])
            recs.append(p)
        out = os.path.join(d, "out")
        F.build(out, BUILD, recs)
        self.assertEqual(run_report(out).returncode, 0)
        rep = os.path.join(out, "report")
        datafiles = [os.path.join(rep, "data", "table.js"), os.path.join(rep, "data", "matrix.js")] + \
            [os.path.join(rep, "data", "rec", f) for f in os.listdir(os.path.join(rep, "data", "rec"))]
        for path in datafiles:
            with open(path, "rb") as f:
                raw = f.read()
            # pure ASCII, nothing that could close a script or start markup
            self.assertTrue(all(c < 128 for c in raw), path)
            self.assertNotIn(b"<", raw)
        t = load_data(os.path.join(rep, "data", "table.js"))
        for k, n in enumerate(names):
            full = os.fsencode(d) + b"/" + n
            row = t["rows"][k]
            if row[2] is None:
                self.assertEqual(row[1].encode("utf-8"), full)
            else:
                self.assertEqual(bytes.fromhex(row[2]), full)
                self.assertEqual(row[1], full.decode("utf-8", "replace"))
            rec = load_data(os.path.join(rep, "data", "rec", "%d.js" % (k + 1)))
            for key, suf in (("listing", b".listing"), ("peaks", b".peaks"), ("specgram", b".specgram")):
                href = rec["links"][key]
                self.assertRegex(href, r"^\.\./\.\./[A-Za-z0-9%._-]+$")
                target = urllib.parse.unquote_to_bytes(href[len("../../"):])
                self.assertEqual(target, os.path.basename(full) + suf)
                self.assertTrue(os.path.isfile(os.path.join(os.fsencode(out), target)))
        # page files are named by number only
        self.assertEqual(sorted(os.listdir(os.path.join(rep, "rec"))),
                         sorted("%d.html" % (k + 1) for k in range(len(names))))

    def test_scanner_equals_python(self):
        # The compiled scanner and the Python routine give the same report,
        # byte for byte, also for NaN and infinite powers and short files.
        scan = os.environ.get("QUENLOR_REPORT_SCAN")
        if not scan:
            self.skipTest("QUENLOR_REPORT_SCAN does not name the compiled scanner")
        d = self.fresh("scan")
        recs = []
        mkrec = F.find("mkrec", BUILD)
        for k, args in enumerate((["-r"], [], ["-r"])):
            p = os.path.join(d, "m%d.r1" % k)
            subprocess.run([mkrec, *args, p, str(k + 3)], check=True, stdin=subprocess.DEVNULL)
            recs.append(p)
        for k, bins in enumerate(([1] * 100, [200, 3, 4], [(b * 11) % 256 for b in range(100)])):
            p = os.path.join(d, "t%d.r1" % k)
            F.tone(p, bins, amp=[1.0, 1e-2, 300.0][k])
            recs.append(p)
        z = os.path.join(d, "zero.r1")
        F.write_raw(z, [0j] * 25600)
        recs.append(z)
        out = os.path.join(d, "out")
        F.build(out, BUILD, recs, matrix=False)
        # a matrix cut short, and one with a word that is no number
        with open(os.path.join(out, "t0.r1.specgram"), "a") as f:
            f.write("0.9 1 2\n")
        sgp = os.path.join(out, "t1.r1.specgram")
        with open(sgp) as f:
            lines = f.read().split("\n")
        first = next(k for k, line in enumerate(lines) if line.startswith("0.000000 "))
        lines[first] = "0.000000 x" + lines[first][len("0.000000 ") + 1:]
        with open(sgp, "w") as f:
            f.write("\n".join(lines))
        runs = {}
        for key, env in (("python", ""), ("compiled", scan)):
            p = subprocess.run([REPORT, out], stdin=subprocess.DEVNULL, capture_output=True,
                               env=dict(os.environ, QUENLOR_REPORT_SCAN=env))
            self.assertEqual(p.returncode, 0, p.stderr)
            files = {}
            for root, _, names in os.walk(os.path.join(out, "report")):
                for n in names:
                    with open(os.path.join(root, n), "rb") as f:
                        files[os.path.relpath(os.path.join(root, n), out)] = f.read()
            runs[key] = files
        self.assertEqual(sorted(runs["python"]), sorted(runs["compiled"]))
        for name in runs["python"]:
            self.assertEqual(runs["python"][name], runs["compiled"][name], name)
        t = load_data(os.path.join(out, "report", "data", "table.js"))
        # the two spoilt matrices give no spectrogram: the strongest peak is block 1's
        thumbs = load_data(os.path.join(out, "report", "data", "thumbs-0.js"))
        for k in (3, 4):
            self.assertEqual(t["rows"][k][7][3], "block 1")
            self.assertIsNone(thumbs[k][2])
        # a tone of amplitude 300 in another bin each block: each row's best
        # cell is the mean of one block's 300^2 * 65536 and a 0 (or nearly)
        self.assertEqual(t["rows"][5][7][3], "spectrogram")
        self.assertAlmostEqual(float(t["rows"][5][7][1]) / (300.0 ** 2 * 65536 / 2), 1.0, places=4)
        # zeros: no power anywhere, no strongest peak
        self.assertIsNone(t["rows"][6][7])

    def test_after_quenlor_batch(self):
        # The batch's own --matrix --report run: the report shows every
        # recording it was given, in its order, and the matrix of those analysed.
        if shutil.which("parallel") is None:
            self.skipTest("GNU parallel is not installed")
        d = self.fresh("batch")
        names = [b"<img src=x onerror=alert(1)>.r1", b"q'\"&%#?.r1", b"two\nlines.r1", b"a.r1", b"empty.r1"]
        recs = []
        for k, n in enumerate(names):
            p = os.path.join(os.fsencode(d), b"in", n)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            if n == b"empty.r1":
                open(p, "wb").close()
            else:
                F.tone(p, [(b * (k + 3)) % 256 for b in range(100)])
            recs.append(p)
        out = os.path.join(d, "out")
        env = dict(os.environ, QUENLOR_BATCH_WORKER=os.path.join(BUILD, "batch", "quenlor-batch-worker"),
                   QUENLOR=F.find("quenlor", BUILD), TOLVAR=F.find("tolvar", BUILD),
                   QUENLOR_SPECGRAM=F.find("quenlor-specgram", BUILD), QUENLOR_REPORT=REPORT)
        p = subprocess.run([os.path.join(SRC, "batch", "quenlor-batch"), "--matrix", "--report", "-o", out,
                            "--", *recs], stdin=subprocess.DEVNULL, capture_output=True, env=env)
        self.assertEqual(p.returncode, 1, p.stderr)  # empty.r1 failed
        self.assertIn(b"5 recordings, 4 analysed, 0 with warnings, 1 failed", p.stdout)
        t = load_data(os.path.join(out, "report", "data", "table.js"))
        self.assertEqual(t["summary"], "5 recordings, 4 analysed, 0 with warnings, 1 failed")
        self.assertEqual([r[1].encode() for r in t["rows"]], recs)
        self.assertEqual([r[3] for r in t["rows"]], ["analysed"] * 4 + ["failed"])
        self.assertEqual(t["matrix"]["n"], 4)
        self.assertTrue(all(r[7] is not None for r in t["rows"][:4]))

    def test_size_per_recording(self):
        d = self.fresh("size")
        demo = os.path.join(d, "demo.r1")
        subprocess.run([F.find("mkrec", BUILD), demo], check=True, stdin=subprocess.DEVNULL)
        out = os.path.join(d, "out")
        F.build(out, BUILD, [demo] * 1, matrix=False)
        self.assertEqual(run_report(out).returncode, 0)
        total = 0
        for root, _, files in os.walk(os.path.join(out, "report")):
            total += sum(os.path.getsize(os.path.join(root, f)) for f in files)
        assets = sum(os.path.getsize(os.path.join(SRC, "report", "assets", f))
                     for f in os.listdir(os.path.join(SRC, "report", "assets")))
        self.assertLess(total - assets, 200 * 1024)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
