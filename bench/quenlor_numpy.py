#!/usr/bin/python3
"""The same analysis as quenlor, written as a user would in numpy: block-wise
DC removal, a positive-exponent FFT, power, the listing of block 1 and the
peak track. Timing peer only: its last digits may differ from quenlor's."""
import sys

import numpy as np


def main():
    name = sys.argv[2]
    out = [f"file name is {name}", f"name is {name}", "mode is rb", "name is t.r1", "mode is w",
           "# power of two for 256 is 8", "# ntotal is 256"]
    x = np.fromfile(name, dtype="<f4", count=51200)
    z = (x[0::2] + 1j * x[1::2]).astype(np.complex64).reshape(100, 256)
    z -= z.mean(axis=1, keepdims=True)
    transform = np.fft.ifft(z, axis=1) * 256     # exp(+2 pi i mk/256), unscaled
    power = (transform.real ** 2 + transform.imag ** 2).astype(np.float32)
    df = np.float32(1.0 / (256.0 * float(np.float32(3.125e-05))))
    k = np.arange(256)
    freq = np.where(k < 128, k, k - 256) * float(df)
    peaks = []
    for i in range(100):
        if i == 1:
            lines = [f"{f:f} {p:f}" for f, p in zip(freq, power[1].astype(np.float64))]
            out += ["i is 1", "# Power Spectrum"] + lines[:128] + ["#"] + lines[128:]
        out.append("# Power Spectrum")
        best = int(np.argmax(power[i])) if power[i].max() > 0 else None
        f = float(np.float32(freq[best])) if best is not None else 0.0
        t = float(np.float32(256 * i * float(np.float32(3.125e-05))))
        peaks.append(f"{t:f} {f:f}")
    with open("t.r1", "w") as p:
        p.write("\n".join(peaks) + "\n")
    sys.stdout.write("\n".join(out) + "\n")


main()
