#!/usr/bin/env python3
"""One flowgraph of bench/gr_quenlor.sh: a recording from a file source into
the power spectra of its blocks of 256 samples, into a null sink (or a file).
  quenlor: quenlor.power_spectrum (gr-quenlor), quenlor's exact arithmetic
  gnuradio: GNU Radio's own chain: stream_to_vector, fft_vcc of 256 (FFTW),
            complex_to_mag_squared of 256
  floor: the file source straight into a null sink of samples
Usage: gr_quenlor_flow.py quenlor|gnuradio|floor BUFFER RECORDING LOG [OUT]
BUFFER: the file source's output buffer in samples at least (0: GNU Radio's
default, 4096 here). Appends "NAME BUFFER SECONDS" (the flowgraph's run, from
start to the end of the stream) to LOG; with OUT, the spectra go to that file
instead of a null sink."""

import sys
import time

from gnuradio import blocks, fft, gr


def main():
    name, buffer, recording, log = sys.argv[1:5]
    out = sys.argv[5] if len(sys.argv) > 5 else None
    tb = gr.top_block()
    src = blocks.file_source(gr.sizeof_gr_complex, recording, False)
    if int(buffer):
        src.set_min_output_buffer(int(buffer))
    if name == "quenlor":
        from gnuradio import quenlor
        chain = [quenlor.power_spectrum()]
    elif name == "gnuradio":
        chain = [blocks.stream_to_vector(gr.sizeof_gr_complex, 256),
                 fft.fft_vcc(256, True, [], False, 1),
                 blocks.complex_to_mag_squared(256)]
    elif name == "floor":
        chain = []
    else:
        sys.exit("gr_quenlor_flow.py: quenlor, gnuradio or floor, not " + name)
    if name == "floor":
        dst = blocks.null_sink(gr.sizeof_gr_complex)
    elif out:
        dst = blocks.file_sink(256 * gr.sizeof_float, out, False)
    else:
        dst = blocks.null_sink(256 * gr.sizeof_float)
    tb.connect(src, *chain, dst)
    start = time.perf_counter()
    tb.run()
    seconds = time.perf_counter() - start
    with open(log, "a") as f:
        f.write("%s %s %.6f\n" % (name, buffer, seconds))


if __name__ == "__main__":
    main()
