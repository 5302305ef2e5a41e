#!/usr/bin/python3
"""The spectrogram as a Python user would compute it with scipy.signal:
rows of ceil(N/1000) blocks of 256 samples, each block's mean removed
(detrend="constant"), no window, no overlap, the unscaled power
(stft scales by 1/256: multiplied back), averaged in float64 a row at a
time from a memory map. scipy.fft on THREADS workers (0: all the process
may run on). Timing peer only: another FFT (and the other exponent sign)
gives other last digits. Debian 12's scipy (1.10) has scipy.signal.stft;
ShortTimeFFT comes with scipy 1.12.
Usage: python_specgram_scipy.py RECORDING THREADS"""
import os
import sys

import numpy as np
import scipy.fft
import scipy.signal


def main():
    name, threads = sys.argv[1], int(sys.argv[2])
    workers = threads or len(os.sched_getaffinity(0))
    x = np.memmap(name, dtype="<c8", mode="r")
    nblocks = -(-x.size // 256)
    per_row = max(1, -(-nblocks // 1000))
    rows = []
    with scipy.fft.set_workers(workers):
        for r0 in range(0, nblocks, per_row):
            seg = np.asarray(x[r0 * 256: min(x.size, (r0 + per_row) * 256)])
            _, _, z = scipy.signal.stft(seg, window="boxcar", nperseg=256, noverlap=0, detrend="constant",
                                        return_onesided=False, boundary=None, padded=True)
            p = (np.abs(z * 256) ** 2).astype(np.float32)
            rows.append(p.astype(np.float64).mean(axis=1).astype(np.float32))
    m = np.array(rows)
    print(m.shape)


main()
