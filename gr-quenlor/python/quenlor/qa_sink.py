#!/usr/bin/env python3
"""QA of quenlor.sink: on the demo recording, pseudo-random bytes and
recordings with NaN, inf, subnormal and zero values or that end inside a
block, its two files are byte for byte quenlor -f's standard output and peak
file; quenlor's peak-file name; an empty stream writes nothing; files are
committed by rename, never partly, and a failure leaves earlier files as
they were."""

import os

from gnuradio import blocks, gr, gr_unittest, quenlor

import quenlor_qa as qa


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run(*chain):
    """A flowgraph of the blocks of chain, connected in turn, run once."""
    tb = gr.top_block()
    tb.connect(*chain)
    tb.run()
    return tb


def run_sink(source, *args):
    if isinstance(source, str):
        source = blocks.file_source(gr.sizeof_gr_complex, source, False)
    s = quenlor.sink(*args)
    run(source, s)
    return s


class qa_sink(gr_unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        qa.skip_unless_tools()
        cls.scratch = qa.Scratch()
        cls.base = cls.scratch.__enter__()
        cls.recs = qa.recordings(cls.base)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.__exit__()

    def setUp(self):
        self.dir = os.path.join(self.base, self.id().rsplit(".", 1)[-1])
        os.mkdir(self.dir)
        # the listing and the peak file of most tests
        self.listing = os.path.join(self.dir, "l")
        self.peak = os.path.join(self.dir, "p")

    def test_files_equal_quenlor(self):
        for name, rec in self.recs.items():
            with self.subTest(recording=name):
                listing = os.path.join(self.dir, name + ".listing")
                peak = os.path.join(self.dir, name + ".peaks")
                s = run_sink(rec.path, rec.file, listing, peak)
                self.assertTrue(s.written(), s.error())
                self.assertEqual(s.error(), "")
                out, peaks = rec.quenlor()
                self.assertEqual(read(listing), out)
                self.assertEqual(read(peak), peaks)

    def test_beside_the_blocks(self):
        # One flowgraph: the sink's peak file is the peak block's lines.
        rec = self.recs["short"]
        listing, peak = self.listing, self.peak
        run = qa.run_blocks(rec.path, (rec.file, listing, peak))
        self.assertTrue(run["sink"].written())
        self.assertEqual(read(peak).decode(), qa.peak_lines(run["freq"], run["time"], 2))

    def test_peak_file_named_as_quenlor_names_it(self):
        rec = self.recs["demo"]
        cwd = os.getcwd()
        os.chdir(self.dir)
        try:
            s = run_sink(rec.path, "data/capture.2.cf32", "listing")
        finally:
            os.chdir(cwd)
        self.assertEqual(s.peak_path(), "t.2.cf32")
        self.assertEqual(read(os.path.join(self.dir, "t.2.cf32")), rec.quenlor()[1])
        # The trace names the recording and that peak file as quenlor does.
        head = read(os.path.join(self.dir, "listing")).decode().split("\n")[:5]
        self.assertEqual(head, ["file name is data/capture.2.cf32", "name is data/capture.2.cf32",
                                "mode is rb", "name is t.2.cf32", "mode is w"])

    def test_empty_stream_writes_nothing(self):
        listing, peak = self.listing, self.peak
        with open(peak, "w") as f:
            f.write("earlier\n")
        s = run_sink(blocks.vector_source_c([], False), "empty.r1", listing, peak)
        self.assertFalse(s.written())
        self.assertIn("ended before its first sample", s.error())
        self.assertFalse(os.path.exists(listing))
        self.assertEqual(read(peak), b"earlier\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["p"])

    def test_failures_leave_earlier_files(self):
        rec = self.recs["demo"]
        listing = self.listing
        with open(listing, "w") as f:
            f.write("earlier\n")
        os.mkdir(os.path.join(self.dir, "adir"))
        cases = [
            (os.path.join(self.dir, "missing", "p"), "cannot write"),  # no such directory
            (os.path.join(self.dir, "adir"), "it is a directory"),
        ]
        for peak, message in cases:
            with self.subTest(peak=peak):
                s = run_sink(rec.path, rec.file, listing, peak)
                self.assertFalse(s.written())
                self.assertIn(message, s.error())
                self.assertEqual(read(listing), b"earlier\n")
        # No temporary file is left behind.
        self.assertEqual(sorted(os.listdir(self.dir)), ["adir", "l"])
        self.assertEqual(os.listdir(os.path.join(self.dir, "adir")), [])

    def test_commit_replaces_by_rename(self):
        # The files are new inodes put in place: a hard link to the earlier
        # file keeps the earlier content, which a rewrite in place would not.
        rec = self.recs["demo"]
        listing, peak = self.listing, self.peak
        for path in (listing, peak):
            with open(path, "w") as f:
                f.write("earlier\n")
            os.link(path, path + ".old")
        s = run_sink(rec.path, rec.file, listing, peak)
        self.assertTrue(s.written())
        self.assertEqual(read(peak), rec.quenlor()[1])
        self.assertEqual(read(peak + ".old"), b"earlier\n")
        self.assertEqual(read(listing + ".old"), b"earlier\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["l", "l.old", "p", "p.old"])

    def test_commits_at_100_blocks_and_goes_on(self):
        # 100 blocks commit at once, though the flowgraph goes on: the sink
        # consumes the rest and ignores it.
        rec = self.recs["demo"]
        listing, peak = self.listing, self.peak
        src = blocks.file_source(gr.sizeof_gr_complex, rec.path, True)
        s = quenlor.sink(rec.file, listing, peak)
        run(src, blocks.head(gr.sizeof_gr_complex, 4 * qa.BLOCK * qa.BLOCKS), s)
        self.assertTrue(s.written())
        self.assertEqual(read(listing), rec.quenlor()[0])
        self.assertEqual(read(peak), rec.quenlor()[1])

    def test_bad_arguments(self):
        for args in (("", "l", "p"), ("r.r1", "", "p"), ("r.r1", "same", "same"), ("a.r1", "t.r1")):
            with self.subTest(args=args):
                with self.assertRaises(ValueError):
                    quenlor.sink(*args)

    def test_a_rerun_writes_afresh(self):
        rec = self.recs["short"]
        listing, peak = self.listing, self.peak
        src = blocks.file_source(gr.sizeof_gr_complex, rec.path, False)
        s = quenlor.sink(rec.file, listing, peak)
        tb = run(src, s)
        os.remove(peak)
        src.seek(0, os.SEEK_SET)
        tb.run()
        self.assertTrue(s.written())
        self.assertEqual(read(peak), rec.quenlor()[1])


if __name__ == "__main__":
    gr_unittest.run(qa_sink)
