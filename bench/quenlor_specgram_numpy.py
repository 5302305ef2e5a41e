#!/usr/bin/python3
"""The spectrogram quenlor-specgram writes, as a user would write it in numpy:
blocks of 256 complex samples (the last padded with zeros), DC removal, an
unscaled positive-exponent FFT, power, ceil(N/ROWS) consecutive blocks per
row averaged in float64, the same matrix text (shortest float32 values;
row times exact, block x 0.008 s).
The file is read a row at a time, so that memory stays bounded as it does
for quenlor-specgram. Timing peer only: another FFT gives other last digits.
Usage: quenlor_specgram_numpy.py [-n ROWS] RECORDING"""
import sys

import numpy as np


def main():
    args = sys.argv[1:]
    rows = 1000
    if args[:1] == ["-n"]:
        rows, args = int(args[1]), args[2:]
    name = args[0]
    f = open(name, "rb")
    f.seek(0, 2)
    nsamples = f.tell() // 8
    f.seek(0)
    nblocks = -(-nsamples // 256)
    per_row = max(1, -(-nblocks // rows))
    dt = float(np.float32(3.125e-05))
    df = float(np.float32(1.0 / (256.0 * dt)))
    k = np.arange(256)
    freqs = np.concatenate([k[128:] - 256, k[:128]]) * df
    out = sys.stdout
    out.write(f"# numpy spectrogram of {name}: {nblocks} blocks, {per_row} a row\n")
    out.write("256 " + " ".join(f"{f:f}" for f in freqs) + "\n")
    for r0 in range(0, nblocks, per_row):
        r1 = min(nblocks, r0 + per_row)
        seg = np.fromfile(f, dtype="<f4", count=(min(r1 * 256, nsamples) - r0 * 256) * 2)
        v = np.zeros((r1 - r0) * 512, dtype=np.float32)
        v[:seg.size] = seg
        z = v.view(np.complex64).reshape(-1, 256)
        z = z - z.mean(axis=1, keepdims=True)
        t = np.fft.ifft(z, axis=1) * 256          # exp(+2 pi i mk/256), unscaled
        p = (t.real ** 2 + t.imag ** 2).astype(np.float32)
        mean = p.astype(np.float64).mean(axis=0).astype(np.float32)
        cols = np.concatenate([mean[128:], mean[:128]])
        us = r0 * 8000                            # a block is exactly 8 ms
        out.write(f"{us // 1000000}.{us % 1000000:06d} " + " ".join(map(str, cols)) + "\n")


main()
