#!/usr/bin/python3
"""The Python side of bench/python_module.sh: what the module's user runs.

  python_module.py spectrogram RECORDING THREADS LOG
      quenlor.spectrogram of the recording on THREADS threads (0: all);
      appends "THREADS SECONDS" of the call alone to LOG.
  python_module.py spectra path|memory RECORDING CALLS ROUNDS
      quenlor.block_spectra of the recording (its path, or its samples as
      an array), CALLS times a round; prints the nanoseconds a call took,
      the median of ROUNDS.
  python_module.py import
      imports quenlor and numpy only: the interpreter's own memory."""
import sys
import time

import numpy as np

import quenlor


def spectrogram(name, threads, log):
    t0 = time.perf_counter()
    sg = quenlor.spectrogram(name, threads=threads or None)
    t = time.perf_counter() - t0
    assert sg.power.shape[1] == 256
    with open(log, "a") as f:
        f.write("%d %.6f\n" % (threads, t))


def spectra(kind, name, calls, rounds):
    x = name if kind == "path" else np.fromfile(name, dtype="<c8", count=25600)
    per_call = []
    for _ in range(rounds):
        t0 = time.perf_counter_ns()
        for _ in range(calls):
            quenlor.block_spectra(x)
        per_call.append((time.perf_counter_ns() - t0) / calls)
    per_call.sort()
    print("%.0f" % per_call[len(per_call) // 2])


def main(args):
    if args[:1] == ["spectrogram"] and len(args) == 4:
        spectrogram(args[1], int(args[2]), args[3])
    elif args[:1] == ["spectra"] and len(args) == 5:
        spectra(args[1], args[2], int(args[3]), int(args[4]))
    elif args == ["import"]:
        pass
    else:
        sys.exit(__doc__)


main(sys.argv[1:])
