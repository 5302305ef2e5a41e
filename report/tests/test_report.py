"""quenlor-report on batch directories made by the real tools (see
report_fixture.py and report_case.py): exit status and messages, names on
the terminal and on the page, the data the page is built from, read back by
column name (report_data.py), the summary, the heatmap's order and similar
recordings, SigMF, inf and NaN, missing files, the scanner against Python,
the CSP and what the manual says, and a run of quenlor-batch --report.
Usage: test_report.py BUILDDIR SOURCEDIR"""
import json
import os
import random
import re
import shutil
import subprocess
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(sys.argv[2], "report", "tests"))
from report_case import BUILD, REPORT, SRC, Base, F, run_report, tree  # noqa: E402
from report_data import Report, inflate, load_data  # noqa: E402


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


class Report1(Base):
    def test_status(self):
        # (what OUTDIR is, words the message holds)
        d = self.fresh("status")
        nodir = os.path.join(d, "missing\x1b[2J")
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
        cases = [(nodir, "missing\\033[2J is not a directory"), (plain, "no manifest"),
                 (wrong, "not a quenlor-batch manifest"), (badline, "line 2")]
        for outdir, words in cases:
            p = run_report(outdir)
            self.assertEqual(p.returncode, 1, outdir)
            err = p.stderr.decode()
            self.assertTrue(err.startswith("quenlor-report: "), err)
            self.assertIn(words, err)
            self.assertNotIn("\x1b", err)
            self.assertEqual(err.count("\n"), 1, err)
            self.assertFalse(os.path.exists(os.path.join(outdir, "index.html")))
        # (arguments, the start of the message)
        for args, words in (([], "usage: quenlor-report"), (["-x", plain], "quenlor-report: unknown option -x"),
                            (["-\x1b", plain], "quenlor-report: unknown option -\\033\n"),
                            ([plain, plain], "usage: quenlor-report")):
            p = subprocess.run([REPORT, *args], stdin=subprocess.DEVNULL, capture_output=True)
            self.assertEqual(p.returncode, 1)
            self.assertTrue(p.stderr.decode().startswith(words), p.stderr)
        h = subprocess.run([REPORT, "--help"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        self.assertEqual(h.returncode, 0)
        self.assertTrue(h.stdout.startswith(b"usage: quenlor-report"))

    def test_terminal_and_page_text(self):
        # One table of names: (bytes, as the terminal shows them, as the page
        # shows them), written out by hand from the two rules.
        cases = [(b"plain.r1", "plain.r1", "plain.r1"),
                 (b"esc\x1b[2J.r1", "esc\\033[2J.r1", "esc\\033[2J.r1"),
                 (b"tab\tnl\ncr\r.r1", "tab\\tnl\\ncr\\r.r1", "tab\\tnl\\ncr\\r.r1"),
                 (b"back\\slash", "back\\\\slash", "back\\\\slash"),
                 (b"del\x7f", "del\\177", "del\\177"),
                 (b"c1\xc2\x9b", "c1\\302\\233", "c1\\302\\233"),
                 (b"raw\x9b", "raw\\233", "raw\\233"),
                 (b"bad\xff\xfe", "bad\\377\\376", "bad\\377\\376"),
                 (b"rlo\xe2\x80\xaegpj.exe", "rlo\\u202Egpj.exe", "rlo\\u202Egpj.exe"),
                 (b"zw\xe2\x80\x8bj", "zw\\u200Bj", "zw\\u200Bj"),
                 (b"nb\xc2\xa0sp", "nb\\u00A0sp", "nb\\u00A0sp"),
                 (b"ls\xe2\x80\xa8x", "ls\\u2028x", "ls\\u2028x"),
                 (b"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "caf\u00e9 \u65e5 \U0001f600", "caf\u00e9 \u65e5 \U0001f600"),
                 # what the page escapes beyond the terminal: private use,
                 # unassigned, and formats not in the terminal's list
                 (b"pu\xee\x80\x80", "pu\ue000", "pu\\uE000"),
                 (b"un\xe2\x81\xa5", "un\u2065", "un\\u2065"),
                 (b"ar\xd8\x80", "ar\u0600", "ar\\u0600"),
                 # and what both escape that is of no hidden category
                 (b"hf\xe3\x85\xa4", "hf\\u3164", "hf\\u3164"),
                 (b"vs\xef\xb8\x8f", "vs\\uFE0F", "vs\\uFE0F")]
        sys.path.insert(0, os.path.join(SRC, "report"))
        from qreport.text import shown, visible
        for raw, term, page in cases:
            self.assertEqual(shown(raw), term, raw)
            self.assertEqual(visible(raw), page, raw)
        # and in the report itself: every name of the table, row and page
        d, out, rows = self.batch("text", [(raw.replace(b"/", b"_"), [(b * 3 + k) % 256 for b in range(100)])
                                           for k, (raw, _, _) in enumerate(cases)], matrix=False, specgram=False)
        self.assertEqual(run_report(out).returncode, 0)
        R = Report(out)
        prefix = visible(os.fsencode(d) + b"/in/")
        self.assertEqual([r["name"] for r in R.rows()], [prefix + page for _, _, page in cases])
        self.assertEqual(R.page(9)["name"], prefix + "rlo\\u202Egpj.exe")

    def test_failures_and_summary(self):
        good = [(b * 3) % 256 for b in range(100)]
        d, out, rows = self.batch("mixed", [(b"good.r1", good), (b"short.r1", [7, 8, 9]), (b"empty.r1", None),
                                            (b"later.r1", [1] * 100)], notrun={3})
        self.assertEqual([r[0] for r in rows], ["analysed", "warning", "failed", "notrun"])
        p = run_report(out)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        R = Report(out)
        self.assertEqual(R.root["summary"], "4 recordings, 2 analysed, 1 with warnings, 1 failed, interrupted, 1 not run")
        t = R.rows()
        self.assertEqual([r["status"] for r in t], ["analysed", "warning", "failed", "notrun"])
        self.assertEqual([r["blocks"] for r in t], [100, 3, None, None])
        self.assertIn("holds no complete sample", t[2]["msg"])
        self.assertIn("3 of 100 blocks analysed", t[1]["msg"])
        # the strongest cell of good.r1's spectrogram: every block holds a
        # unit tone (power 65536, 0 dBFS) in one bin, and the two blocks of
        # each row in different bins, so a row's best mean is 65536/2: -3.0103 dBFS
        self.assertEqual(float(R.peak(t[0], "power")), 32768.0)
        self.assertAlmostEqual(R.peak(t[0], "dbfs"), -3.010300, places=6)
        page = R.page(1)
        # block 1 holds bin 3; the track as bins + 128 in hex
        self.assertEqual(page["track"][:6], "%02x%02x%02x" % (128, 131, 134))
        self.assertEqual(len(page["track"]), 200)
        self.assertEqual(R.thumbs(1)["track"], page["track"])
        # a stale file of an earlier batch is not linked from a row not run
        with open(os.path.join(out, "later.r1.peaks"), "w") as f:
            f.write("0.000000 1.0\n")
        os.utime(os.path.join(out, "manifest"))
        self.assertEqual(run_report(out).returncode, 0)
        R = Report(out)
        self.assertEqual((R.page(4)["links"], R.page(4)["track"]), ({}, None))
        # a rerun leaves nothing else behind
        before = sorted(os.listdir(out))
        self.assertEqual(run_report(out).returncode, 0)
        self.assertEqual(sorted(os.listdir(out)), before)
        self.assertEqual([n for n in before if n.startswith(".report-")], [".report-lock"])

    def test_summaries(self):
        # (statuses of the manifest, the summary line): one recording and
        # many, an interrupted batch with work left and with none.
        cases = [(["analysed"], "1 recording, 1 analysed, 0 with warnings, 0 failed"),
                 (["failed", "failed"], "2 recordings, 0 analysed, 0 with warnings, 2 failed"),
                 (["analysed", "notrun"], "2 recordings, 1 analysed, 0 with warnings, 0 failed, interrupted, 1 not run"),
                 (["analysed", "warning"], "2 recordings, 2 analysed, 1 with warnings, 0 failed"),
                 (["notrun"] * 3, "3 recordings, 0 analysed, 0 with warnings, 0 failed, interrupted, 3 not run")]
        d, out, rows = self.batch("summ", [(b"a.r1", [5] * 100), (b"s.r1", [5, 6]), (b"e.r1", None)], matrix=False)
        line = {r[0]: r for r in rows}
        for k, (sts, want) in enumerate(cases):
            with open(os.path.join(out, "manifest"), "wb") as f:
                f.write(b"quenlor-batch manifest 1\n")
                for m, st in enumerate(sts):
                    src = line.get(st, line["analysed"])
                    f.write(b"\t".join([st.encode(), src[1], src[2] + b"%d" % m, F.esc(src[3]) if st != "notrun" else b"",
                                        b"s%d" % k]) + b"\n")
            self.assertEqual(run_report(out).returncode, 0)
            self.assertEqual(Report(out).root["summary"], want)
        # with nothing analysed, the matrix is left out for that reason
        with open(os.path.join(out, "r.csv"), "w") as f:
            f.write(",\n")
        self.assertEqual(run_report(out).returncode, 0)
        self.assertIn("no recording was analysed", Report(out).root["matrix"]["reason"])

    def test_heatmap_order_by_hand(self):
        # r(1,4) = 0.9 and r(2,3) = 0.8, 0.1 between the rest, recording 5
        # NaN throughout: the nearest-neighbour chain from recording 1 merges
        # {1,4} (distance 0.1), then from {1,4} (0.9 to both 2 and 3, the
        # lower index first) reaches 2, whose nearest is 3 (0.2): {2,3}; then
        # {1,4} and {2,3} (0.9) and last 5 (distance 1): order 1 4 2 3 5.
        d, out, rows = self.batch("order", [(b"m%d.r1" % k, [(b * (k + 1)) % 256 for b in range(100)])
                                            for k in range(5)], matrix=False, specgram=False)
        hi = {(0, 3): "0.900000", (1, 2): "0.800000"}
        lines = [",m0.r1,m1.r1,m2.r1,m3.r1,m4.r1"]
        for a in range(5):
            cells = []
            for b in range(5):
                cells.append("NaN" if 4 in (a, b) else "1.000000" if a == b else
                             hi.get((min(a, b), max(a, b)), "0.100000"))
            lines.append("m%d.r1," % a + ",".join(cells))
        with open(os.path.join(out, "r.csv"), "w") as f:
            f.write("\n".join(lines) + "\n")
        self.assertEqual(run_report(out).returncode, 0)
        m, grid = Report(out).matrix()
        self.assertEqual(m["ids"], [1, 4, 2, 3, 5])
        self.assertEqual(grid[0][1], "0.900000")
        self.assertEqual(grid[2][3], "0.800000")
        self.assertEqual(grid[4], ["NaN"] * 5)

    def test_planted_groups_sit_together(self):
        recs = []
        for member in range(4):
            for g in range(3):  # interleaved: a0 b0 c0 a1 b1 c1 ...
                recs.append((b"g%d-m%d.r1" % (g, member), group_bins(g, member)))
        d, out, rows = self.batch("groups", recs, specgram=False)
        self.assertEqual(run_report(out).returncode, 0)
        R = Report(out)
        m, grid = R.matrix()
        self.assertEqual(m["n"], 12)
        groups = [int(re.search(r"g(\d)-", n).group(1)) for n in m["names"]]
        # each group contiguous: the group changes exactly twice along the order
        self.assertEqual(sum(1 for a, b in zip(groups, groups[1:]) if a != b), 2, groups)
        self.assertEqual(sorted(groups), [0] * 4 + [1] * 4 + [2] * 4)
        # the cells are r.csv's, permuted by the order (ids are 1-based)
        with open(os.path.join(out, "r.csv")) as f:
            csv_rows = [line.rstrip("\n").split(",")[1:] for line in f][1:]
        for a, ia in enumerate(m["ids"]):
            for b, ib in enumerate(m["ids"]):
                self.assertEqual(grid[a][b], csv_rows[ia - 1][ib - 1])
        # the planted structure itself, by a second computation of r
        within = F.pearson_r([float(x) for x in group_bins(0, 0)], [float(x) for x in group_bins(0, 1)])
        self.assertGreater(within, 0.8)
        for i in range(12):
            s = R.similar(i + 1)
            g = i % 3
            most = [int(re.search(r"g(\d)-", e[1]).group(1)) for e in s["most"][:3]]
            self.assertEqual(most, [g] * 3, s)
            rs = [float(e[2]) for e in s["most"]]
            self.assertEqual(rs, sorted(rs, reverse=True))
            self.assertTrue(all(r > 0 for r in rs))
            ls = [float(e[2]) for e in s["least"]]
            self.assertEqual(ls, sorted(ls))
            self.assertTrue(all(r < 0 for r in ls))
            # every other recording counted once: r > 0, r < 0, r = 0 or NaN
            row = [float(c) for c in csv_rows[i]]
            self.assertEqual((s["npos"], s["nneg"], s["nzero"], s["nan"]),
                             (sum(1 for k, r in enumerate(row) if k != i and r > 0),
                              sum(1 for k, r in enumerate(row) if k != i and r < 0),
                              sum(1 for k, r in enumerate(row) if k != i and r == 0), 0))
            self.assertEqual(s["npos"] + s["nneg"] + s["nzero"] + s["nan"], 11)

    def test_matrix_left_out(self):
        sys.path.insert(0, os.path.join(SRC, "report"))
        from qreport.consts import MATRIX_MAX
        # (r.csv text, words of the reason the page gives)
        header = "," + ",".join("n%d.r1" % k for k in range(MATRIX_MAX + 1)) + "\n"
        cases = [(header + "n0.r1,1.000000\n", "more than the %d" % MATRIX_MAX),
                 (",a.r1,b.r1\na.r1,1.000000,0.5\nb.r1,0.5,1.000000\n", "r.csv holds 2 recordings but the manifest has 1 "),
                 (",a.r1\na.r1,1.000000,2\n", "not a square table of 1 recording;")]
        for k, (csv, words) in enumerate(cases):
            d, out, _ = self.batch("big%d" % k, [(b"a.r1", [(b * 5) % 256 for b in range(100)])], matrix=False)
            with open(os.path.join(out, "r.csv"), "w") as f:
                f.write(csv)
            self.assertEqual(run_report(out).returncode, 0)
            R = Report(out)
            self.assertIn(words, R.root["matrix"]["reason"])
            self.assertNotIn("key", R.root["matrix"])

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
        R = Report(out)
        rows = R.rows()
        for i, name in enumerate(list(meta) + ["plain"]):
            page = R.page(i + 1)
            if name == "plain":
                self.assertIsNone(page["sigmf"])
                self.assertEqual((page["warn"], rows[i]["status"]), ([], "analysed"))
                continue
            words, fields = expect[name]
            self.assertEqual(page["sigmf"], fields, name)
            self.assertEqual(len(page["warn"]), 1 if words else 0, page["warn"])
            for w in words:
                self.assertIn(w, page["warn"][0])
            # a SigMF warning makes the row a warning, which the summary counts
            self.assertEqual(rows[i]["status"], "warning" if words else "analysed")
            self.assertEqual(page["qstatus"], "analysed")
        self.assertEqual(R.root["summary"], "5 recordings, 5 analysed, 3 with warnings, 0 failed "
                         "(3 of the warnings found by the report: SigMF, NaN spectra or missing files)")
        self.assertEqual([r["idx"] for r in R.rows("status")], [1, 5, 2, 3, 4])

    def test_names_are_data(self):
        names = [b"<img src=x onerror=alert(1)>.r1", b'"><script>alert(1)</script>.r1',
                 b"javascript:alert(1).r1", b"q'\"&%#?.r1", b"two\nlines.r1", b"bad\xff\xfe.r1",
                 b"sep\xe2\x80\xa8line.r1", b"=sum(A1).r1", b"%41.r1", b"A.r1", b"x" * 240 + b".r1"]
        d, out, _ = self.batch("names", [(n, [(b * (k + 2)) % 256 for b in range(100)]) for k, n in enumerate(names)])
        self.assertEqual(run_report(out).returncode, 0)
        rep = os.path.join(out, "report")
        for root, _, files in os.walk(rep):
            for n in files:
                if not n.endswith(".js") or root != os.path.join(rep, "data"):
                    continue
                with open(os.path.join(root, n), "rb") as f:
                    raw = f.read()
                # pure ASCII, nothing that could close a script or start markup
                self.assertTrue(all(c < 128 for c in raw), n)
                for c in (b"<", b">", b"&"):
                    self.assertNotIn(c, raw, n)
        R = Report(out)
        # the escapes the manual documents: < > & as \u003c \u003e \u0026
        with open(os.path.join(rep, "data", R.directory("idx")[0][2] + ".js"), "rb") as f:
            raw = f.read()
        self.assertIn(b"\\u003cimg src=x onerror=alert(1)\\u003e.r1", raw)
        self.assertIn(b"q'\\\"\\u0026%#?.r1", raw)
        for k, n in enumerate(names):
            page = R.page(k + 1)
            for key, suf in (("listing", b".listing"), ("peaks", b".peaks"), ("specgram", b".specgram")):
                href = page["links"][key]
                self.assertRegex(href, r"^\.\./[A-Za-z0-9%._-]+$")
                target = urllib.parse.unquote_to_bytes(href[len("../"):])
                self.assertEqual(target, os.path.basename(n) + suf)
                self.assertTrue(os.path.isfile(os.path.join(os.fsencode(out), target)))
        # %41.r1 and A.r1 link to their own files: %2541 is no A
        self.assertEqual(R.page(9)["links"]["peaks"], "../%2541.r1.peaks")
        self.assertEqual(R.page(10)["links"]["peaks"], "../A.r1.peaks")
        # the pages are named by number only: one page, rec.html#N
        self.assertEqual(sorted(f for f in os.listdir(rep) if f.endswith(".html")), ["matrix.html", "rec.html"])

    def test_csp_and_manual(self):
        d, out, _ = self.batch("csp", [(b"a.r1", [3] * 100), (b"b.r1", [(b * 7) % 256 for b in range(100)])])
        self.assertEqual(run_report(out).returncode, 0)
        csp = ("default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
               "base-uri 'none'; form-action 'none'")
        for page in ("index.html", "report/rec.html", "report/matrix.html"):
            with open(os.path.join(out, page)) as f:
                html = f.read()
            self.assertEqual(re.findall(r'<meta http-equiv="Content-Security-Policy" content="([^"]*)">', html), [csp])
            self.assertNotRegex(html, r"<script>|<style|\sstyle=|\son[a-z]+=")
        with open(os.path.join(SRC, "man", "quenlor-report.1")) as f:
            man = f.read().replace("\\-", "-").replace("\\(aq", "'").replace("\n", " ")
        self.assertIn(csp, man)
        for esc in ("\\eu003c", "\\eu003e", "\\eu0026"):
            self.assertIn(esc, man)
        # the files the manual describes: CHUNK recordings a data file
        R = Report(out)
        m = re.search(r"data/th\S* and data/rd\S* \((\d+) recordings each\)", man)
        self.assertIsNotNone(m, "the manual does not say how many recordings a data file holds")
        self.assertEqual(int(m.group(1)), R.root["chunk"])
        self.assertEqual(len(R.thumbs(1)), 4)
        self.assertEqual(len(R.file(R.chunk_key(0, 0))), 2)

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
        recs += self.special(d)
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
            shutil.rmtree(os.path.join(out, "report"), ignore_errors=True)
            p = subprocess.run([REPORT, out], stdin=subprocess.DEVNULL, capture_output=True,
                               env=dict(os.environ, QUENLOR_REPORT_SCAN=env))
            self.assertEqual(p.returncode, 0, p.stderr)
            files = tree(os.path.join(out, "report"))
            root = load_data(os.path.join(out, "report", "data", "root.js"))
            files["data/root.js"] = json.dumps(dict(root, made=0, manifest=0)).encode()
            runs[key] = files
        self.assertEqual(sorted(runs["python"]), sorted(runs["compiled"]))
        for name in runs["python"]:
            self.assertEqual(runs["python"][name], runs["compiled"][name], name)
        R = Report(out)
        rows = R.rows()
        # the two spoilt matrices give no spectrogram: the strongest peak is block 1's
        for k in (3, 4):
            self.assertEqual(R.peak(rows[k], "source"), "block 1")
            self.assertIsNone(R.thumbs(k + 1)["sg"])
        # a tone of amplitude 300 in another bin each block: each row's best
        # cell is the mean of one block's 300^2 * 65536 and a 0 (or nearly)
        self.assertEqual(R.peak(rows[5], "source"), "spectrogram")
        self.assertAlmostEqual(float(R.peak(rows[5], "power")) / (300.0 ** 2 * 65536 / 2), 1.0, places=4)
        # zeros: no power anywhere, no strongest peak
        self.assertIsNone(rows[6]["peak"])
        return R

    @staticmethod
    def special(d):
        """Three recordings of special powers: a tone at amplitude 1e18 in
        block 0 (its power, 256^2 * 1e36, overflows to inf), one NaN sample
        in every block (every power NaN), and NaN in the first two blocks
        of 100 only."""
        import numpy as np
        m = np.arange(256)
        tone = np.exp(-2j * np.pi * 5 * m / 256)
        big = np.concatenate([tone * 1e18] + [tone] * 99)
        nan = np.concatenate([tone] * 100)
        nan[::256] = complex(float("nan"), 0)
        some = np.concatenate([tone] * 100)
        some[0] = some[256] = complex(float("nan"), 0)
        out = []
        for name, z in (("inf.r1", big), ("nan.r1", nan), ("some.r1", some)):
            p = os.path.join(d, name)
            F.write_raw(p, z)
            out.append(p)
        return out

    def test_inf_and_nan(self):
        d = self.fresh("special")
        recs = self.special(d)
        p = os.path.join(d, "plain.r1")
        F.tone(p, [5] * 100, amp=0.5)
        recs.append(p)
        e = os.path.join(d, "empty.r1")
        open(e, "wb").close()
        recs.append(e)
        out = os.path.join(d, "out")
        F.build(out, BUILD, recs)
        self.assertEqual(run_report(out).returncode, 0)
        R = Report(out)
        rows = R.rows()
        # inf and NaN as such, never as a number of dBFS
        self.assertEqual((R.peak(rows[0], "power"), R.peak(rows[0], "dbfs")), ("inf", "inf"))
        self.assertEqual((R.peak(rows[1], "power"), R.peak(rows[1], "dbfs")), ("nan", "NaN"))
        self.assertAlmostEqual(R.peak(rows[3], "dbfs"), 10 * __import__("math").log10(0.25), places=5)
        # the peak column's order: numbers from the lowest, inf, NaN, no peak
        self.assertEqual([r["idx"] for r in R.rows("peak")], [4, 3, 1, 2, 5])
        # NaN spectra said on the row, in the warning style, with how many
        self.assertEqual(rows[1]["status"], "warning")
        self.assertIn("block 1's spectrum is not a number (NaN in all 256 bins)", rows[1]["warn"])
        self.assertIn("its spectra are not numbers in 50 of 50 spectrogram rows (2 blocks each)", rows[1]["warn"])
        # (block 1, the second block, holds a NaN sample too)
        self.assertEqual(rows[2]["warn"], ["block 1's spectrum is not a number (NaN in all 256 bins)",
                                           "its spectra are not numbers in 1 of 50 spectrogram rows (2 blocks each)"])
        self.assertEqual(rows[3]["warn"], [])
        self.assertEqual(rows[3]["status"], "analysed")
        th = inflate(R.thumbs(2)["sg"])
        self.assertEqual(set(th), {"."})
        self.assertEqual(len(th), 50 * 64)
        self.assertIn("~", inflate(R.page(1)["sg"]["levels"]))

    def test_missing_peak_file(self):
        d, out, _ = self.batch("damaged", [(b"a.r1", [5] * 100), (b"b.r1", [6] * 100)], matrix=False)
        os.remove(os.path.join(out, "b.r1.peaks"))
        p = run_report(out)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stderr.decode(), "quenlor-report: the report is written, but 1 of the batch's files is missing "
                         "(b.r1.peaks); the report marks them\n")
        R = Report(out)
        row = R.rows()[1]
        self.assertEqual(row["status"], "warning")
        self.assertEqual(row["warn"], ["its peak file b.r1.peaks is missing from the batch's folder: no peak track and no r"])
        page = R.page(2)
        self.assertIsNone(page["track"])
        self.assertIn("listing", page["links"])
        self.assertIsNotNone(page["spectrum"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
