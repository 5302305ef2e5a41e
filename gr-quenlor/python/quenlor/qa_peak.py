#!/usr/bin/env python3
"""QA of quenlor.peak: on the demo recording, pseudo-random bytes and
recordings with NaN, inf, subnormal and zero values or that end inside a
block, "time frequency" of its two outputs is quenlor's peak file line for
line, and each value is the one computed here from the block's spectrum and
index; the known lines of a tone; item counts and an unconnected second
output."""

import numpy as np

from gnuradio import blocks, gr, gr_unittest, quenlor

import quenlor_qa as qa


class qa_peak(qa.RecordingsCase):

    def test_outputs_are_quenlor_peak_file(self):
        for name, rec in self.recs.items():
            with self.subTest(recording=name):
                run = self.runs[name]
                blocks_begun = -(-rec.samples // qa.BLOCK)
                self.assertEqual(len(run["freq"]), blocks_begun)
                self.assertEqual(len(run["time"]), blocks_begun)
                lines = qa.peak_lines(run["freq"], run["time"], qa.analysed(rec.samples))
                self.assertEqual(lines, rec.quenlor()[1].decode())

    def test_values_from_the_spectrum_and_the_index(self):
        for name in self.recs:
            with self.subTest(recording=name):
                run = self.runs[name]
                for k, power in enumerate(run["power"]):
                    self.assertEqual(float(run["freq"][k]), qa.expected_peak(power), k)
                    self.assertEqual(float(run["time"][k]), qa.expected_time(k), k)

    def test_known_lines(self):
        lines = self.recs["specials"].quenlor()[1].decode().splitlines()
        self.assertEqual(len(lines), 100)
        self.assertEqual(lines[0].split()[0], "0.000000")
        self.assertEqual(lines[99].split()[0], "0.792000")
        self.assertEqual(lines[5], "0.040000 0.000000")     # zeros: no peak
        self.assertEqual(lines[10], "0.080000 1999.999878")  # bin 16
        self.assertEqual(lines[11], "0.088000 -1999.999878")  # bin 240
        run = self.runs["specials"]
        self.assertEqual(float(run["freq"][10]), float(np.float32(1999.999878)))

    def test_time_past_quenlor_hundred_blocks(self):
        run = self.runs["long"]
        self.assertEqual(len(run["time"]), 102)
        self.assertEqual(qa.c_f6(float(run["time"][100])), "0.800000")
        self.assertEqual(qa.c_f6(float(run["time"][101])), "0.808000")

    def test_second_output_may_stay_unconnected(self):
        tb = gr.top_block()
        src = blocks.file_source(gr.sizeof_gr_complex, self.recs["demo"].path, False)
        p = quenlor.peak()
        freqs = blocks.vector_sink_f()
        tb.connect(src, p, freqs)
        tb.run()
        self.assertTrue(np.array_equal(np.array(freqs.data(), np.float32), self.runs["demo"]["freq"]))


if __name__ == "__main__":
    gr_unittest.run(qa_peak)
