#!/usr/bin/env python3
"""QA of quenlor.power_spectrum: on the demo recording, pseudo-random bytes and
recordings with NaN, inf, subnormal and zero values or that end inside a
block, every vector equals quenlor-specgram's row of that block bit for bit
and block 1's equals quenlor's listing; a tone lands in its bin with the
power the mathematics gives; item counts and tags are right."""

import numpy as np

from gnuradio import blocks, gr, gr_unittest, quenlor

import quenlor_qa as qa


class qa_power_spectrum(qa.RecordingsCase):

    def test_every_block_equals_quenlor_specgram(self):
        for name, rec in self.recs.items():
            with self.subTest(recording=name):
                power = self.runs[name]["power"]
                # One vector per block begun, the last one filled up with 0+0i.
                self.assertEqual(len(power), -(-rec.samples // qa.BLOCK))
                self.assertTrue(qa.same_bits(power, rec.specgram()))

    def test_block_1_equals_quenlor_listing(self):
        for name, rec in self.recs.items():
            if rec.samples <= qa.BLOCK:
                continue  # quenlor lists block 1 only when the recording reaches it
            with self.subTest(recording=name):
                power = self.runs[name]["power"][1]
                lines = ["%s %s" % (qa.c_f6(qa.bin_hz(k)), qa.c_f6(float(power[k])))
                         for k in range(qa.BLOCK)]
                lines.insert(qa.BLOCK // 2, "#")
                self.assertEqual(qa.listing_block1(rec.quenlor()[0]), lines)

    def test_special_values_reach_the_spectrum(self):
        power = self.runs["specials"]["power"]
        # A NaN or infinite sample makes NaN (or infinite) powers; a block of
        # zeros, of -0 and a constant block become all zeros; subnormals flow
        # through without trapping.
        for k in (0, 1, 2, 3, 9):
            self.assertTrue(np.isnan(power[k]).any() or np.isinf(power[k]).any(), k)
        for k in (5, 6, 8):
            self.assertTrue(np.array_equal(power[k], np.zeros(qa.BLOCK, np.float32)), k)
        # 0.1 in single precision, 256 times: every value becomes -2^-22 after
        # the means are removed, so bin 0 holds (256 * 2^-22)^2 * 2 and the
        # others nothing.
        expected = np.zeros(qa.BLOCK, np.float32)
        expected[0] = np.float32(2 * (256 * 2.0 ** -22) ** 2)
        self.assertTrue(qa.same_bits(power[7], expected))

    def test_tone_lands_in_its_bin(self):
        power = self.runs["specials"]["power"]
        # exp(-2 pi i 16 m / 256) shows in bin 16, exp(+...) in bin 240 (the
        # exponent is positive), with power 256^2 up to rounding.
        for k, b in ((10, 16), (11, 240)):
            self.assertAlmostEqual(float(power[k][b]) / 65536.0, 1.0, places=4)
            others = np.delete(power[k], b)
            self.assertLess(float(others.max()), 1e-3)

    def test_tags_go_to_the_block_that_holds_them(self):
        tags = []
        for offset, value in ((0, 0), (255, 1), (256, 2), (300, 3), (511, 4), (700, 5)):
            t = gr.tag_t()
            t.offset = offset
            t.key = gr.pmt.intern("mark")
            t.value = gr.pmt.from_long(value)
            tags.append(t)
        samples = [complex(k % 7, -k % 5) for k in range(720)]
        src = blocks.vector_source_c(samples, False, 1, tags)
        run = qa.run_blocks(src)
        self.assertEqual(len(run["power"]), 3)
        self.assertEqual(len(run["freq"]), 3)
        want = [(0, 0), (0, 1), (1, 2), (1, 3), (1, 4), (2, 5)]
        for got in run["tags"]:
            self.assertEqual(sorted((t.offset, gr.pmt.to_long(t.value)) for t in got), want)

    def test_a_stream_ending_on_a_boundary_adds_no_block(self):
        src = blocks.vector_source_c([1j] * (2 * qa.BLOCK), False)
        run = qa.run_blocks(src)
        self.assertEqual(len(run["power"]), 2)
        self.assertEqual(len(run["time"]), 2)

    def test_an_empty_stream_gives_nothing(self):
        run = qa.run_blocks(blocks.vector_source_c([], False))
        self.assertEqual(len(run["power"]), 0)
        self.assertEqual(len(run["freq"]), 0)

    def test_one_vector_of_256_floats_per_256_samples(self):
        b = quenlor.power_spectrum()
        self.assertEqual(b.input_signature().sizeof_stream_item(0), gr.sizeof_gr_complex)
        self.assertEqual(b.output_signature().sizeof_stream_item(0), 256 * gr.sizeof_float)
        self.assertEqual(b.relative_rate(), 1.0 / 256)


if __name__ == "__main__":
    gr_unittest.run(qa_power_spectrum)
