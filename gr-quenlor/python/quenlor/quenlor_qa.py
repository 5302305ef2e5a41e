"""What the QA tests of gr-quenlor share: the recordings they feed the blocks
(the demo recording, pseudo-random bytes, and small ones holding NaN, inf,
subnormal and zero values, or ending inside a block), the programs' outputs
for them (quenlor, quenlor-specgram), flowgraphs of the blocks over them,
and bit-level comparisons.

The programs' paths come from the environment that CTest sets: QUENLOR,
QUENLOR_SPECGRAM, QUENLOR_MKREC.
"""

import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np

from gnuradio import blocks, gr, gr_unittest, quenlor

BLOCK = 256
BLOCKS = 100


def skip_unless_tools():
    """Exits 77 (CTest's skip) when the programs to compare with are not named."""
    missing = [v for v in ("QUENLOR", "QUENLOR_SPECGRAM", "QUENLOR_MKREC") if not os.environ.get(v)]
    if missing:
        print("not run: %s not set (CTest sets them)" % ", ".join(missing))
        sys.exit(77)


def f32(bits):
    """The float32 of a bit pattern."""
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def noise(rng, samples, scale=1.0):
    """Complex float32 noise of `samples` samples."""
    v = rng.standard_normal(2 * samples).astype(np.float32) * np.float32(scale)
    return v


def tone(bin_index, samples, sign=-1):
    """exp(sign * 2 pi i * bin * m / 256) in float32 pairs; sign -1 shows in bin `bin_index`."""
    m = np.arange(samples)
    z = np.exp(sign * 2j * np.pi * bin_index * m / BLOCK)
    return np.column_stack([z.real, z.imag]).astype(np.float32).ravel()


def _specials():
    """100 blocks of noise; blocks 0 to 12 hold the special values."""
    rng = np.random.default_rng(12)
    v = noise(rng, BLOCK * BLOCKS)

    def block(k):
        return v[2 * BLOCK * k:2 * BLOCK * (k + 1)]

    block(0)[6] = np.nan                                   # a NaN real part
    block(1)[21] = np.inf                                  # +inf, in the listed block
    block(2)[33] = -np.inf                                 # -inf, an imaginary part
    block(3)[8], block(3)[10] = np.inf, -np.inf            # their sum: a NaN mean
    block(4)[:] = [f32(0x00000001), f32(0x807fffff)] * BLOCK  # subnormals only
    block(5)[:] = 0.0                                      # zeros: no peak
    block(6)[:] = -0.0
    block(7)[:] = np.float32(0.1)                          # not zero after the means
    block(8)[:] = 1.0                                      # zero after the means
    block(9)[3] = f32(0x7fc12345)                          # a NaN with a payload
    block(9)[4] = f32(0xffa00001)                          # a negative signalling NaN
    block(10)[:] = tone(16, BLOCK)                         # a tone on bin 16
    block(11)[:] = tone(16, BLOCK, +1)                     # ... and on bin 240
    block(12)[1::2] = np.array([f32(0x00000001 + k) for k in range(BLOCK)], dtype=np.float32)
    return v


def _block1(fill):
    """Block 0 of noise, then block 1 as `fill` makes it."""
    rng = np.random.default_rng(3)
    v = noise(rng, 2 * BLOCK)
    fill(v[2 * BLOCK:])
    return v


def _nan(b):
    b[0::7] = np.nan
    b[5] = f32(0xffc00000)


def _inf(b):
    b[40] = np.inf


def _subnormal(b):
    b[:] = [f32(0x00000001 + 0x1111 * k) for k in range(2 * BLOCK)]


def _zero(b):
    b[:] = 0.0


def _sized(samples, seed):
    return noise(np.random.default_rng(seed), samples)


# Recordings made here: name -> float32 values (pairs). The demo recording and
# pseudo-random bytes come from mkrec (recording()).
MADE = {
    "specials": _specials,
    "nan": lambda: _block1(_nan),
    "inf": lambda: _block1(_inf),
    "subnormal": lambda: _block1(_subnormal),
    "zero": lambda: _block1(_zero),
    "short": lambda: _sized(300, 5),                  # ends inside block 1
    "one": lambda: _sized(1, 6),                      # one sample
    "boundary": lambda: _sized(2 * BLOCK, 7),         # ends on a block boundary
    "long": lambda: _sized(BLOCK * BLOCKS + 300, 8),  # past the 100 blocks quenlor reads
}
ALL = ["demo", "random"] + list(MADE)


class Recording:
    """One recording in a directory of its own: its samples and the programs' outputs."""

    def __init__(self, name, directory, source=None):
        """The recording `name` made in `directory`, or a copy of the file `source`."""
        self.name = name
        self.dir = directory
        self.file = name + ".r1"
        self.path = os.path.join(directory, self.file)
        if source:
            shutil.copy(source, self.path)
        elif name == "demo":
            run([os.environ["QUENLOR_MKREC"], self.path])
        elif name == "random":
            run([os.environ["QUENLOR_MKREC"], "-r", self.path, "7"])
        else:
            with open(self.path, "wb") as f:
                f.write(MADE[name]().astype("<f4").tobytes())
        with open(self.path, "rb") as f:
            self.values = np.frombuffer(f.read(), dtype="<f4").copy()
        self.samples = len(self.values) // 2
        self._quenlor = None
        self._specgram = None

    def quenlor(self):
        """quenlor -f NAME.r1's standard output and peak file t.r1, as bytes."""
        if self._quenlor is None:
            out = run([os.environ["QUENLOR"], "-f", self.file], cwd=self.dir)
            with open(os.path.join(self.dir, "t.r1"), "rb") as f:
                self._quenlor = (out, f.read())
        return self._quenlor

    def specgram(self):
        """quenlor-specgram's rows, one per block: float32 powers in bin order."""
        if self._specgram is None:
            text = run([os.environ["QUENLOR_SPECGRAM"], "-n", "1000", self.file], cwd=self.dir)
            lines = [ln for ln in text.decode().splitlines() if not ln.startswith("#")]
            assert lines[0].split()[0] == "256", lines[0][:40]
            rows = []
            for ln in lines[1:]:
                cols = np.array([float(x) for x in ln.split()[1:]], dtype=np.float32)
                assert len(cols) == BLOCK
                # Columns run from -16 kHz up: bins 128..255, then 0..127.
                rows.append(np.concatenate([cols[128:], cols[:128]]))
            self._specgram = np.array(rows, dtype=np.float32).reshape(-1, BLOCK)
        return self._specgram


def run(argv, cwd=None):
    """Runs a program (standard input /dev/null); its standard output."""
    p = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, check=False)
    if p.returncode != 0:
        raise AssertionError("%s exited %d: %s" % (argv, p.returncode, p.stderr.decode()))
    return p.stdout


class Scratch:
    """A temporary directory, removed at the end."""

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="gr-quenlor-qa.")
        return self.dir

    def __exit__(self, *exc):
        shutil.rmtree(self.dir)


def recordings(base, names=ALL):
    """Recording objects for `names`, each in its own directory under base."""
    out = {}
    for name in names:
        d = os.path.join(base, name)
        os.mkdir(d)
        out[name] = Recording(name, d)
    return out


def same_bits(a, b):
    """Float32 arrays equal bit for bit, except that NaNs compare by sign alone
    (quenlor-specgram writes nan and -nan, not the payload)."""
    a = np.asarray(a, dtype=np.float32)
    b = np.asarray(b, dtype=np.float32)
    if a.shape != b.shape:
        return False
    na, nb = np.isnan(a), np.isnan(b)
    if not np.array_equal(na, nb):
        return False
    if not np.array_equal(np.signbit(a[na]), np.signbit(b[nb])):
        return False
    return np.array_equal(a[~na].view(np.uint32), b[~nb].view(np.uint32))


def c_f6(x):
    """printf's "%f" of a double, as glibc spells it."""
    if math.isnan(x):
        return "-nan" if math.copysign(1.0, x) < 0 else "nan"
    if math.isinf(x):
        return "-inf" if x < 0 else "inf"
    return "%f" % x


def dt():
    return float(np.float32(3.125e-05))


def df():
    """The bin step, 1/(256 dt) with dt in single precision, rounded to single."""
    return float(np.float32(1.0 / (256.0 * dt())))


def bin_hz(k):
    """Bin k's frequency as the listing prints it (double)."""
    return (k if k < BLOCK // 2 else k - BLOCK) * df()


def expected_peak(power):
    """The peak frequency of a spectrum computed here: the first bin whose
    power is greater than every earlier one and than 0 (a NaN never is)."""
    best, freq = np.float32(0.0), 0.0
    for k, p in enumerate(power):
        if p > best:
            best, freq = p, float(np.float32(bin_hz(k)))
    return freq


def expected_time(block):
    """(256 * block) * dt in double, rounded to single."""
    return float(np.float32((256.0 * block) * dt()))


def run_blocks(source, with_sink=None):
    """Runs a source of complex samples (a recording's path, or a block)
    through power_spectrum, peak (both outputs) and, given as (recording, listing,
    peak_file), a sink. Returns the spectra (blocks x 256), the peak
    frequencies and start times, the three sinks' tags, and the sink."""
    tb = gr.top_block()
    if isinstance(source, str):
        # A file source hands the blocks the recording's bits as they are.
        source = blocks.file_source(gr.sizeof_gr_complex, source, False)
    spectrum_block = quenlor.power_spectrum()
    peak_block = quenlor.peak()
    spectra = blocks.vector_sink_f(BLOCK)
    freqs = blocks.vector_sink_f()
    times = blocks.vector_sink_f()
    tb.connect(source, spectrum_block, spectra)
    tb.connect(source, peak_block, freqs)
    tb.connect((peak_block, 1), times)
    sink = None
    if with_sink:
        sink = quenlor.sink(*with_sink)
        tb.connect(source, sink)
    tb.run()
    return {
        "power": np.array(spectra.data(), dtype=np.float32).reshape(-1, BLOCK),
        "freq": np.array(freqs.data(), dtype=np.float32),
        "time": np.array(times.data(), dtype=np.float32),
        "tags": (spectra.tags(), freqs.tags(), times.tags()),
        "sink": sink,
    }


def listing_block1(stdout):
    """The 258 lines of block 1's listing in quenlor's standard output."""
    lines = stdout.decode().split("\n")
    i = lines.index("i is 1")
    assert lines[i + 1] == "# Power Spectrum"
    return lines[i + 2:i + 2 + BLOCK + 1]


def peak_lines(freq, time, blocks_count):
    """The peak-file lines of the first blocks_count blocks, from the blocks' outputs."""
    return "".join("%s %s\n" % (c_f6(float(time[k])), c_f6(float(freq[k])))
                   for k in range(blocks_count))


def analysed(samples):
    """The blocks quenlor analyses of a recording of `samples` samples."""
    return min(BLOCKS, -(-samples // BLOCK))


class RecordingsCase(gr_unittest.TestCase):
    """Tests over every recording: each made once for the class, with its run
    through the blocks (runs[name])."""

    @classmethod
    def setUpClass(cls):
        skip_unless_tools()
        cls.scratch = Scratch()
        cls.recs = recordings(cls.scratch.__enter__())
        cls.runs = {name: run_blocks(rec.path) for name, rec in cls.recs.items()}

    @classmethod
    def tearDownClass(cls):
        cls.scratch.__exit__()
