#!/usr/bin/env python3
"""QA of the example flowgraph examples/quenlor_tone.grc: grcc compiles it,
it runs headless, and what its blocks wrote equals what the programs make of
the recording it wrote beside them: the spectra quenlor-specgram's rows bit
for bit, the peaks and times quenlor's peak file, the sink's files quenlor's
standard output and peak file byte for byte. Its tone is at +6500 Hz."""

import os
import shutil
import subprocess
import sys

import numpy as np

from gnuradio import gr_unittest

import quenlor_qa as qa


class qa_example(gr_unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        qa.skip_unless_tools()
        grcc = shutil.which("grcc")
        if not grcc or not os.environ.get("QUENLOR_EXAMPLES") or not os.environ.get("QUENLOR_GRC_BLOCKS"):
            print("not run: grcc, QUENLOR_EXAMPLES or QUENLOR_GRC_BLOCKS missing")
            sys.exit(77)
        cls.scratch = qa.Scratch()
        base = cls.scratch.__enter__()
        env = dict(os.environ, GRC_BLOCKS_PATH=os.environ["QUENLOR_GRC_BLOCKS"])
        grc = os.path.join(os.environ["QUENLOR_EXAMPLES"], "quenlor_tone.grc")
        cls.compiled = subprocess.run([sys.executable, grcc, "-o", base, grc], env=env, cwd=base,
                                      stdin=subprocess.DEVNULL, capture_output=True, check=False)
        script = os.path.join(base, "quenlor_tone.py")
        cls.out = os.path.join(base, "out")
        os.mkdir(cls.out)
        cls.ran = None
        if os.path.exists(script):
            cls.ran = subprocess.run([sys.executable, script, "-o", cls.out], cwd=base,
                                     stdin=subprocess.DEVNULL, capture_output=True, check=False,
                                     timeout=120)
        # The programs on the recording the flowgraph wrote, in a directory
        # of their own.
        cls.progs = os.path.join(base, "programs")
        os.mkdir(cls.progs)
        if os.path.exists(os.path.join(cls.out, "tone.r1")):
            cls.rec = qa.Recording("tone", cls.progs, os.path.join(cls.out, "tone.r1"))

    @classmethod
    def tearDownClass(cls):
        cls.scratch.__exit__()

    def read(self, name, dtype=None):
        with open(os.path.join(self.out, name), "rb") as f:
            data = f.read()
        return np.frombuffer(data, dtype=dtype) if dtype else data

    def test_compiles_and_runs(self):
        self.assertEqual(self.compiled.returncode, 0, self.compiled.stderr.decode())
        self.assertIsNotNone(self.ran)
        self.assertEqual(self.ran.returncode, 0, self.ran.stderr.decode())
        self.assertEqual(len(self.read("tone.r1")), 8 * qa.BLOCK * qa.BLOCKS)

    def test_spectra_equal_quenlor_specgram(self):
        spectra = self.read("tone.spectra", "<f4").reshape(-1, qa.BLOCK)
        self.assertEqual(len(spectra), qa.BLOCKS)
        self.assertTrue(qa.same_bits(spectra, self.rec.specgram()))

    def test_peaks_equal_quenlor_peak_file(self):
        freq = self.read("tone.peaks", "<f4")
        time = self.read("tone.times", "<f4")
        self.assertEqual(qa.peak_lines(freq, time, qa.BLOCKS), self.rec.quenlor()[1].decode())
        # The tone exp(-2 pi i 6500 t) is bin 52 (6500 / 124.999992 Hz).
        self.assertTrue(np.all(freq == np.float32(qa.bin_hz(52))), freq)

    def test_sink_files_equal_quenlor(self):
        out, peaks = self.rec.quenlor()
        self.assertEqual(self.read("tone.listing"), out)
        self.assertEqual(self.read("t.r1"), peaks)


if __name__ == "__main__":
    gr_unittest.run(qa_example)
