"""What the module's tests share: the programs of the build tree
(QUENLOR_BUILD), the project's recording fixtures made by the demo maker,
runs of the programs in a directory of their own, and the parsing of their
outputs into float32 bits."""

import os
import shutil
import struct
import subprocess

import numpy as np
import pytest

BUILD = os.environ.get("QUENLOR_BUILD", "")
SOURCE = os.environ.get("QUENLOR_SOURCE", "")


def program(*parts):
    return os.path.join(BUILD, *parts)


QUENLOR = program("quenlor", "quenlor")
SPECGRAM = program("quenlor-specgram", "quenlor-specgram")
TOLVAR = program("tolvar", "tolvar")
MKREC = program("demo", "mkrec")
WORKER = program("batch", "quenlor-batch-worker")
BATCH = os.path.join(SOURCE, "batch", "quenlor-batch")


def run(args, cwd, check=True):
    """Runs a program with no standard input; its (status, stdout, stderr)."""
    # argv[0] is the program's own name, as messages show it when it is run from PATH.
    p = subprocess.run([os.path.basename(args[0])] + list(args[1:]), executable=args[0], cwd=cwd,
                       stdin=subprocess.DEVNULL, capture_output=True)
    if check and p.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (args, p.returncode, p.stderr.decode(errors="replace")))
    return p.returncode, p.stdout, p.stderr


def floats(values):
    """float32 values from a list of Python floats."""
    return np.array(values, dtype=np.float32)


def write_floats(path, values):
    with open(path, "wb") as f:
        f.write(np.asarray(values, dtype="<f4").tobytes())


def make_fixtures(d):
    """The recordings the tests run the module and the programs on, by name:
    the demo recording, one with other noise, 204,800 random bytes (NaNs,
    infinities and subnormals among them), a NaN in block 1, an infinity in
    block 2, subnormal samples, a short one (300 samples and 3 stray bytes),
    one of zeros, one sample, and 3 and 0 bytes (no complete sample)."""
    run([MKREC, "demo.r1"], d)
    run([MKREC, "seed7.r2", "7"], d)
    run([MKREC, "-r", "random.r3", "3"], d)
    demo = np.fromfile(os.path.join(d, "demo.r1"), dtype="<f4")
    nan = demo.copy()
    nan[512 + 40] = np.nan
    write_floats(os.path.join(d, "nan.r4"), nan)
    inf = demo.copy()
    inf[1024 + 7] = np.inf
    inf[1024 + 100] = -np.inf
    write_floats(os.path.join(d, "inf.r5"), inf)
    sub = (demo * np.float32(1e-39)).astype("<f4")
    sub[::3] = np.float32(struct.unpack("<f", b"\x01\x00\x00\x00")[0])
    write_floats(os.path.join(d, "subnormal.r6"), sub)
    with open(os.path.join(d, "short.r7"), "wb") as f:
        f.write(demo[:600].tobytes() + b"\x01\x02\x03")
    write_floats(os.path.join(d, "zero.r8"), np.zeros(51200))
    write_floats(os.path.join(d, "one.r9"), [0.5, -0.25])
    with open(os.path.join(d, "tiny.r10"), "wb") as f:
        f.write(b"\x00\x00\x80")
    open(os.path.join(d, "empty.r11"), "wb").close()


ANALYSED = ["demo.r1", "seed7.r2", "random.r3", "nan.r4", "inf.r5", "subnormal.r6", "short.r7", "zero.r8", "one.r9"]
NO_SAMPLE = ["tiny.r10", "empty.r11"]


@pytest.fixture(scope="session")
def fixtures(tmp_path_factory):
    if not os.path.exists(QUENLOR):
        pytest.fail("no quenlor in QUENLOR_BUILD=%r" % BUILD)
    d = str(tmp_path_factory.mktemp("recordings"))
    make_fixtures(d)
    return d


def quenlor_run(fixtures, name, tmp):
    """quenlor -f on a copy of a fixture in tmp: (stdout, stderr, peak file bytes)."""
    shutil.copy(os.path.join(fixtures, name), tmp)
    status, out, err = run([QUENLOR, "-f", name], tmp)
    ext = name[name.index("."):]
    with open(os.path.join(tmp, "t" + ext), "rb") as f:
        return out, err, f.read()


def specgram_rows(text):
    """quenlor-specgram's output: (frequency line's values, times as text,
    rows as float32 bits)."""
    lines = [l for l in text.decode().splitlines() if not l.startswith("#")]
    freqs = lines[0].split()[1:]
    times = [l.split()[0] for l in lines[1:]]
    rows = np.array([[np.float32(float(v)) for v in l.split()[1:]] for l in lines[1:]], dtype=np.float32)
    return freqs, times, rows.reshape(len(times), 256).view(np.uint32)


def bits(a):
    return np.ascontiguousarray(a, dtype=np.float32).view(np.uint32)


def same(got, want):
    """got (float32) against want (uint32 bits read back from a program's
    text) bit for bit, except that a NaN's payload is not in the text: a NaN
    matches a NaN of the same sign."""
    g = bits(got)
    w = np.asarray(want, dtype=np.uint32)
    nan_g = (g & 0x7fffffff) > 0x7f800000
    nan_w = (w & 0x7fffffff) > 0x7f800000
    return g.shape == w.shape and bool(np.all(np.where(nan_w, nan_g & ((g >> 31) == (w >> 31)), g == w)))
