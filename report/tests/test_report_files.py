"""quenlor-report's files: what it refuses to write over, what an
interrupted run leaves and the next removes, a report of an earlier layout,
updates in place (only what changed is read and written, and the result is
the report made afresh), index files of many rows, and the size of what it
writes per recording; and the report of quenlor-batch --report.
Usage: test_report_files.py BUILDDIR SOURCEDIR"""
import os
import random
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(sys.argv[2], "report", "tests"))
from report_case import BUILD, REPORT, SRC, Base, F, run_report, tree  # noqa: E402
from report_data import Report, load_data  # noqa: E402

sys.path.insert(0, os.path.join(SRC, "report"))
from qreport import index as ix  # noqa: E402
from qreport.consts import SHARD  # noqa: E402


class Files(Base):
    def interrupted(self, d, out, sig):
        """quenlor-report on OUTDIR, stopped by sig while it reads the
        recordings (its scanner waits): (exit status, standard error)."""
        started = os.path.join(d, "started")
        slow = os.path.join(d, "slow-scan")
        with open(slow, "w") as f:
            f.write("#!/bin/sh\ntouch '%s'\nexec sleep 60\n" % started)
        os.chmod(slow, 0o755)
        p = subprocess.Popen([REPORT, out], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=dict(os.environ, QUENLOR_REPORT_SCAN=slow))
        end = time.time() + 60
        while not os.path.exists(started) and time.time() < end:
            time.sleep(0.02)
        p.send_signal(sig)
        _, err = p.communicate(timeout=60)
        return p.returncode, err.decode()

    def test_unwritable(self):
        d, out, _ = self.batch("ro", [(b"a.r1", [5] * 100)], matrix=False)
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

    def test_refuses_what_it_did_not_make(self):
        # (what is at OUTDIR/index.html or OUTDIR/report, the path named)
        def rec_index(out):
            F.tone(os.path.join(out, "index.html"), [3] * 100)
            return "index.html"

        def rec_folder(out):
            F.tone(os.path.join(out, "report", "keep.r1"), [3] * 100)
            return "report"

        def link_index(out):
            with open(os.path.join(out, "elsewhere.html"), "w") as f:
                f.write("<title>quenlor-report</title>")
            os.symlink("elsewhere.html", os.path.join(out, "index.html"))
            return "index.html"

        def file_report(out):
            with open(os.path.join(out, "report"), "w") as f:
                f.write("a file named report\n")
            return "report"

        def link_report(out):
            os.makedirs(os.path.join(out, "mine"))
            os.symlink("mine", os.path.join(out, "report"))
            return "report"
        for k, make in enumerate((rec_index, rec_folder, link_index, file_report, link_report)):
            d, out, _ = self.batch("refuse%d" % k, [(b"a.r1", [4] * 100)], matrix=False)
            what = make(out)
            before = tree(out)
            p = run_report(out)
            self.assertEqual(p.returncode, 1, make.__name__)
            self.assertEqual(p.stderr.decode(), "quenlor-report: %s was not written by quenlor-report; it is left as it "
                             "is (move it, or write the report elsewhere)\n" % os.path.join(out, what)
                             if what == "index.html" else
                             "quenlor-report: %s was not made by quenlor-report; it is left as it is (move it, or "
                             "write the report elsewhere)\n" % os.path.join(out, what))
            after = tree(out)
            after.pop(".report-lock", None)
            self.assertEqual(after, before, make.__name__)
            self.assertEqual(sorted(os.listdir(out)), sorted(set(os.listdir(out)) - {".report-lock"} | {".report-lock"}))

    def test_interrupt_and_leftovers(self):
        d, out, _ = self.batch("intr", [(b"a.r1", [5] * 100), (b"b.r1", [(b * 3) % 256 for b in range(100)])])
        self.assertEqual(run_report(out).returncode, 0)
        before = tree(os.path.join(out, "report"))
        index = tree(out)["index.html"]
        # leftovers of earlier runs, which the next run removes
        for n in (".report-old-x1", ".report-new-y2"):
            os.makedirs(os.path.join(out, n, "report", "data"))
            with open(os.path.join(out, n, "report", "data", "big.js"), "w") as f:
                f.write("x" * 1000)
        # the run is interrupted while it reads the recordings again
        os.utime(os.path.join(out, "a.r1.peaks"))
        with open(os.path.join(out, "manifest"), "rb") as f:
            text = f.read()
        with open(os.path.join(out, "manifest"), "wb") as f:
            f.write(text.replace(b"stamp", b"stamp2"))
        self.assertEqual(self.interrupted(d, out, signal.SIGINT),
                         (1, "quenlor-report: interrupted; %s shows the report as it was before this run\n"
                          % os.path.join(out, "index.html")))
        # the old report whole, marked as older than its batch
        after = tree(os.path.join(out, "report"))
        pending = load_data(os.path.join(out, "report", "data", "pending.js"))
        self.assertGreater(pending["started"], load_data(os.path.join(out, "report", "data", "root.js"))["made"])
        del after["data/pending.js"]
        del before["data/pending.js"]
        self.assertEqual(after, before)
        self.assertEqual(tree(out)["index.html"], index)
        # the next run removes the leftovers and finishes
        self.assertEqual(run_report(out).returncode, 0)
        self.assertEqual(sorted(n for n in os.listdir(out) if n.startswith(".report")), [".report-lock"])
        self.assertIsNone(load_data(os.path.join(out, "report", "data", "pending.js")))

    def test_pending(self):
        # --pending marks the report as older than its batch until the next
        # run; on a folder without a report it does nothing.
        d, out, _ = self.batch("pending", [(b"a.r1", [5] * 100)], matrix=False)
        self.assertEqual(subprocess.run([REPORT, "--pending", "--", out], stdin=subprocess.DEVNULL).returncode, 0)
        self.assertEqual(sorted(os.listdir(out)), sorted(["a.r1.listing", "a.r1.peaks", "a.r1.specgram", "manifest"]))
        self.assertEqual(run_report(out).returncode, 0)
        made = load_data(os.path.join(out, "report", "data", "root.js"))["made"]
        before = tree(os.path.join(out, "report"))
        self.assertEqual(subprocess.run([REPORT, "--pending", out], stdin=subprocess.DEVNULL).returncode, 0)
        pending = load_data(os.path.join(out, "report", "data", "pending.js"))
        self.assertGreaterEqual(pending["started"], made)
        after = tree(os.path.join(out, "report"))
        self.assertEqual(set(k for k in after if after[k] != before[k]), {"data/pending.js"})
        self.assertEqual(run_report(out).returncode, 0)
        self.assertIsNone(load_data(os.path.join(out, "report", "data", "pending.js")))
        p = subprocess.run([REPORT, "--pending", os.path.join(out, "missing")], stdin=subprocess.DEVNULL,
                           capture_output=True)
        self.assertEqual((p.returncode, p.stderr.decode()), (1, "quenlor-report: %s is not a directory\n"
                                                             % os.path.join(out, "missing")))

    def test_interrupted_first_run(self):
        # SIGTERM while the first report is made: one line, no report, and
        # nothing of it left behind.
        d, out, _ = self.batch("first", [(b"a.r1", [5] * 100)], matrix=False)
        self.assertEqual(self.interrupted(d, out, signal.SIGTERM),
                         (1, "quenlor-report: interrupted; no report was written in %s\n" % out))
        self.assertEqual(sorted(os.listdir(out)), [".report-lock", "a.r1.listing", "a.r1.peaks", "a.r1.specgram", "manifest"])

    def test_older_report_replaced(self):
        # The layout this program wrote before (report/data/table.js) is its
        # own: replaced whole.
        d, out, _ = self.batch("older", [(b"a.r1", [5] * 100)], matrix=False)
        os.makedirs(os.path.join(out, "report", "data", "rec"))
        for f in ("report/common.js", "report/data/table.js", "report/data/rec/1.js"):
            with open(os.path.join(out, f), "w") as fh:
                fh.write("// old\n")
        with open(os.path.join(out, "index.html"), "w") as fh:
            fh.write('<title>quenlor-report</title><script src="report/data/table.js" defer></script>')
        self.assertEqual(run_report(out).returncode, 0)
        self.assertFalse(os.path.exists(os.path.join(out, "report", "data", "table.js")))
        self.assertEqual(Report(out).root["n"], 1)

    def test_update_in_place(self):
        # A report of 70 recordings (three data files of 32), then 5 more
        # and one changed: the run reads those 6 again, leaves the first
        # data file as it was, and its report equals one made afresh.
        d = self.fresh("update")
        seeds = []
        for k in range(4):
            p = os.path.join(d, "s%d.r1" % k)
            F.tone(p, [(b * (k + 1) + 7 * k) % 256 for b in range(100)], noise=0.01, seed=k)
            seeds.append(p)
        out = os.path.join(d, "out")
        rows = F.build(out, BUILD, seeds, matrix=False)

        def manifest(n, changed=()):
            with open(os.path.join(out, "manifest"), "wb") as f:
                f.write(b"quenlor-batch manifest 1\n")
                for i in range(n):
                    st, base, name, msg = rows[i % 4]
                    f.write(b"\t".join([st.encode(), base, name + b"#%d" % i, F.esc(msg),
                                        b"t%d" % (1 if i in changed else 0)]) + b"\n")
        manifest(70)
        self.assertEqual(run_report(out).returncode, 0)
        R0 = Report(out)
        self.assertEqual(R0.root["read"], 70)
        first = [R0.chunk_key(0, 0), R0.chunk_key(0, 1)]
        stat0 = os.stat(os.path.join(R0.data, first[0] + ".js")).st_mtime_ns
        manifest(75, changed={40})
        self.assertEqual(run_report(out).returncode, 0)
        R1 = Report(out)
        self.assertEqual(R1.root["read"], 6)
        self.assertEqual([R1.chunk_key(0, 0), R1.chunk_key(0, 1)], first)
        self.assertEqual(os.stat(os.path.join(R1.data, first[0] + ".js")).st_mtime_ns, stat0)
        self.assertEqual(R1.root["summary"], "75 recordings, 75 analysed, 0 with warnings, 0 failed")
        # the same as a report made afresh, in every order, page by page
        self.fresh_equal(out, R1, step=1)
        # no file of an earlier run is left, none but those the report names
        self.assertEqual(set(f[:-3] for f in os.listdir(R1.data)) - {"pending"}, R1.named())

    def many(self, name, n):
        """A batch of n recordings, copies of three (one analysed, one
        short, one failed) under names that sort in another order than the
        batch's: (outdir, its rows, manifest(rows) to write a manifest of
        (copy, name) rows)."""
        d, out, rows = self.batch(name, [(b"a.r1", [5] * 100), (b"b.r1", [3, 4]), (b"c.r1", None)],
                                  matrix=False, specgram=False)

        def manifest(entries):
            with open(os.path.join(out, "manifest"), "wb") as f:
                f.write(b"quenlor-batch manifest 1\n")
                for k, nm in entries:
                    st, base, _, msg = rows[k % 3]
                    f.write(b"\t".join([st.encode(), base, nm, F.esc(msg), b"x"]) + b"\n")
        manifest([(i, b"d%d/n%05d" % (i % 7, (i * 7919) % n)) for i in range(n)])
        return out, manifest

    def fresh_equal(self, out, R, step=97):
        """The report in out holds what one made afresh holds, in every order
        (the pages and thumbnails of every step-th recording)."""
        fresh = out + "-fresh"
        shutil.rmtree(fresh, ignore_errors=True)
        shutil.copytree(out, fresh)
        shutil.rmtree(os.path.join(fresh, "report"))
        os.remove(os.path.join(fresh, "index.html"))
        self.assertEqual(run_report(fresh).returncode, 0)
        R2 = Report(fresh)
        for order in R2.root["sorts"]:
            self.assertEqual(R.rows(order), R2.rows(order), order)
        self.assertEqual(R.root["summary"], R2.root["summary"])
        for i in range(1, R.root["n"] + 1, step):
            self.assertEqual(R.page(i), R2.page(i))
            self.assertEqual(R.thumbs(i), R2.thumbs(i))

    def test_update_in_proportion(self):
        # 2,600 rows, then 7 more whose keys fall all over every order, two
        # changed (one from analysed to failed, one from a warning to
        # analysed): the update writes one new
        # index file and directory an order, leaves every index file of
        # the report as it was, reads the state of the manifest's one group
        # that changed only, and its report equals one made afresh.
        n = 2600
        out, manifest = self.many("proportion", n)
        entries = [(i, b"d%d/n%05d" % (i % 7, (i * 7919) % n)) for i in range(n)]
        self.assertEqual(run_report(out).returncode, 0)
        R0 = Report(out)
        files0 = {f: os.stat(os.path.join(R0.data, f)).st_mtime_ns for f in os.listdir(R0.data)}
        groups0 = [e[1] for e in R0.file(R0.root["state"])["groups"]]
        self.assertEqual(len(groups0), 3)
        entries[2100] = (2102, b"d0/n99999")          # a new name, and failed where it was analysed
        entries[2101] = (2100, entries[2101][1])      # analysed where it was short
        entries += [(k, b"d%d/n%05d.5" % (k % 7, k * 371 % n)) for k in range(7)]
        manifest(entries)
        self.assertEqual(run_report(out).returncode, 0)
        R1 = Report(out)
        self.assertEqual(R1.root["read"], 9)
        gen = ".%d" % R1.root["gen"]
        new = sorted(f[:-3] for f in os.listdir(R1.data) if f[:-3].endswith(gen))
        for order in R1.root["sorts"]:
            self.assertEqual([f for f in new if f.startswith("ix-%s-" % order)], ["ix-%s-0%s" % (order, gen)], order)
            self.assertEqual([f for f in new if f.startswith("ik-%s-" % order)], ["ik-%s-0%s" % (order, gen)], order)
            self.assertIn("dir-%s%s" % (order, gen), new)
        # the old index files and the unchanged groups' state as they were
        for f, t in files0.items():
            if f.startswith(("ix-", "ik-")):
                self.assertEqual(os.stat(os.path.join(R1.data, f)).st_mtime_ns, t, f)
        self.assertEqual([e[1] for e in R1.file(R1.root["state"])["groups"]][:2], groups0[:2])
        self.fresh_equal(out, R1)
        # then ten small updates more, rows out and in: the directories stay
        # in proportion to the rows, and the report as one made afresh
        for u in range(10):
            entries = entries[:-3] + [(u + k, b"d%d/n%05d.%d" % (k, (u * 613 + k * 97) % n, u)) for k in range(20)]
            manifest(entries)
            self.assertEqual(run_report(out).returncode, 0)
        R2 = Report(out)
        for order in R2.root["sorts"]:
            self.assertLessEqual(len(R2.directory(order)), ix.COMPACT * (len(entries) // SHARD + 1), order)
        self.fresh_equal(out, R2)
        self.assertEqual(set(f[:-3] for f in os.listdir(R2.data)) - {"pending"}, R2.named())

    def test_index_from_keys_or_rows(self):
        # An order updated in memory: its rows, read through the new
        # directory, are the rows sorted afresh; and the same whether the
        # update finds where rows go from the keys files or, where one is
        # missing, from the index files themselves.
        rng = random.Random(5)
        rows = [[i, "x", rng.randrange(300)] for i in range(1, 3001)]

        def fresh_store():
            store, made = {}, iter(range(10 ** 6))

            def put(part):
                f = "ix-t-%d.1" % next(made)
                store[f], store[ix.keys_name(f)] = [list(r) for r in part], ix.key_rows(part)
                return f
            return store, put
        store, put = fresh_store()
        d0 = ix.update([], store.get, [], rows, put)
        gone = rng.sample(rows, 40)
        new = [[i, "y", rng.randrange(300)] for i in range(3001, 3101)]
        want = sorted([r for r in rows if r not in gone] + new, key=lambda r: (r[-1], r[0]))
        results = []
        for without_keys in (False, True):
            st = dict(store)
            if without_keys:
                st = {f: v for f, v in st.items() if not f.startswith("ik-")}

            made = iter(range(10 ** 6))

            def put2(part, st=st, made=made):
                f = "ix-t-new%d.2" % next(made)
                st[f], st[ix.keys_name(f)] = [list(r) for r in part], ix.key_rows(part)
                return f
            d1 = ix.update(d0, st.get, [(r[-1], r[0]) for r in gone], new, put2)
            got = [r for e in d1 for r in st[e[2]][e[3]:e[3] + e[1]]]
            self.assertEqual(got, want, without_keys)
            self.assertTrue(all(e[0] == st[e[2]][e[3]][-1] and e[4] == st[e[2]][e[3]][0] for e in d1))
            results.append(d1)
        self.assertEqual(results[0], results[1])

    def test_many_rows_in_index_files(self):
        # 2,600 rows: several index files in each order, and the orders
        # hold every row once, sorted by their keys.
        sys.path.insert(0, os.path.join(SRC, "report"))
        from qreport.consts import SHARD
        d, out, rows = self.batch("many", [(b"a.r1", [5] * 100), (b"b.r1", [3, 4]), (b"c.r1", None)],
                                  matrix=False, specgram=False)
        with open(os.path.join(out, "manifest"), "wb") as f:
            f.write(b"quenlor-batch manifest 1\n")
            for i in range(2600):
                st, base, name, msg = rows[i % 3]
                f.write(b"\t".join([st.encode(), base, b"d%d/n%05d-" % (i % 7, (i * 7919) % 2600) + name,
                                    F.esc(msg), b"x"]) + b"\n")
        self.assertEqual(run_report(out).returncode, 0)
        R = Report(out)
        for order in R.root["sorts"]:
            rs = R.rows(order)
            self.assertEqual(sorted(r["idx"] for r in rs), list(range(1, 2601)), order)
            self.assertGreater(len(R.directory(order)), 1)
            self.assertTrue(all(SHARD // 2 <= e[1] <= 2 * SHARD for e in R.directory(order)))
        names = [r["name"] for r in R.rows("name")]
        self.assertEqual(names, sorted(names, key=lambda s: s.lower()))
        bases = [r["name"].rsplit("/", 1)[1] for r in R.rows("base")]
        self.assertEqual(bases, sorted(bases))
        ranks = ["analysed", "warning", "failed", "notrun"]
        sts = [ranks.index(r["status"]) for r in R.rows("status")]
        self.assertEqual(sts, sorted(sts))
        self.assertEqual([sts.count(k) for k in range(4)], [867, 867, 866, 0])

    def test_size_per_recording(self):
        # What the report adds beside the batch's files for a recording of
        # 100 blocks with noise: at most 16 KiB (the fixed files aside).
        d = self.fresh("size")
        recs = []
        for k in range(8):
            p = os.path.join(d, "n%d.r1" % k)
            F.tone(p, [(b * (k + 3)) % 256 for b in range(100)], noise=0.05, seed=k)
            recs.append(p)
        out = os.path.join(d, "out")
        F.build(out, BUILD, recs, matrix=False)
        self.assertEqual(run_report(out).returncode, 0)
        data = os.path.join(out, "report", "data")
        total = sum(os.path.getsize(os.path.join(data, f)) for f in os.listdir(data))
        self.assertLess(total / len(recs), 16 * 1024)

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
        R = Report(out)
        self.assertEqual(R.root["summary"], "5 recordings, 4 analysed, 0 with warnings, 1 failed")
        sys.path.insert(0, os.path.join(SRC, "report"))
        from qreport.text import visible
        t = R.rows()
        self.assertEqual([r["name"] for r in t], [visible(r) for r in recs])
        self.assertEqual([r["status"] for r in t], ["analysed"] * 4 + ["failed"])
        self.assertEqual(R.root["matrix"]["n"], 4)
        self.assertTrue(all(r["peak"] is not None for r in t[:4]))

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
