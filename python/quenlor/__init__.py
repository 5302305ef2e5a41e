# One job past 500 lines: the public face of the module, more than half of it
# the documentation that help(quenlor) shows; the work is in _quenlor.
"""quenlor: the quenlor toolkit's spectra, peak tracks, spectrograms and r
as numpy arrays, in-process.

The module runs the routines the programs run (quenlor, quenlor-specgram,
tolvar, quenlor-batch), so its numbers are theirs bit for bit: no other
rounding, no tolerance.

A recording is raw little-endian float32 (real, imaginary) pairs, 32,000
complex samples per second (``DT`` = 3.125e-05 s held in single
precision), with no header: SigMF's ``cf32_le``. Anything that takes
samples (``x`` below) takes

- a numpy array: C-contiguous complex64, or float32 holding real/imaginary
  pairs (an even number of values), little-endian;
- a :class:`Recording` (:func:`open_recording`), or its ``samples`` or a
  slice of them;
- the path of a recording file (str, bytes or os.PathLike), read without
  mapping it.

Blocks are 256 samples (8 ms). For each block quenlor removes the mean of
the real and of the imaginary parts, transforms it (an unscaled radix-2
FFT with a positive exponent: a tone exp(+2 pi i f t) shows at -f) and
forms the power re^2 + im^2 of each bin, 124.99999237 Hz apart.

Functions
---------
open_recording      a zero-copy complex64 view of a recording file
open_sigmf          the same for a SigMF pair, with its metadata
block_spectra       up to 100 blocks' power spectra, as quenlor computes them
frequencies         the frequency of each bin, as quenlor's listing prints it
peak_track          block start times and peak frequencies, quenlor's peak file
spectrogram         quenlor-specgram's rows, on any number of threads
r                   Pearson's r of two tracks, as tolvar computes it
r_matrix            r of every pair of tracks, as quenlor-batch's r.csv holds it
r_csv, write_r_csv  r.csv's bytes, as quenlor-batch writes them
read_track          a two-column text file (a peak file), as tolvar reads it

Errors are exceptions that name the problem: TypeError for a wrong kind or
dtype, ValueError for a bad value (a strided or empty array, a recording of
no complete sample), OSError with its errno for a file (missing, a
directory, a fifo, a file that shrank while it was mapped or read). A short
recording is analysed as quenlor analyses it, with a
:class:`ShortRecordingWarning`.

Example
-------
>>> import quenlor
>>> rec = quenlor.open_recording("demo.r1")                # doctest: +SKIP
>>> sg = quenlor.spectrogram(rec)                           # doctest: +SKIP
>>> sg.power.shape                                          # doctest: +SKIP
(100, 256)
>>> quenlor.r(quenlor.peak_track(rec), quenlor.peak_track("other.r1"))  # doctest: +SKIP
"""

import json
import os
import warnings
from typing import NamedTuple

import numpy as np

from . import _quenlor

__all__ = [
    "BLOCK_SAMPLES", "BLOCKS", "SAMPLE_RATE", "DT", "DF", "Recording", "SigMFRecording",
    "PeakTrack", "Spectrogram", "ShortRecordingWarning", "SampleRateWarning",
    "open_recording", "open_sigmf", "block_spectra", "frequencies", "peak_track",
    "spectrogram", "r", "r_matrix", "r_csv", "write_r_csv", "read_track",
]

#: Complex samples in a block.
BLOCK_SAMPLES = _quenlor.BLOCK_SAMPLES
#: Blocks quenlor analyses: the first 0.8 s of a recording.
BLOCKS = _quenlor.BLOCKS
#: Complex samples per second.
SAMPLE_RATE = 32000
#: The sample interval in seconds, as quenlor holds it (single precision).
DT = np.float32(_quenlor.DT)
#: The spacing of the bins in Hz, 1/(256 * DT) in single precision.
DF = np.float32(_quenlor.DF)


class ShortRecordingWarning(UserWarning):
    """A recording holds fewer samples than the blocks asked for: the blocks it
    holds are analysed, a block cut short by its end filled with 0+0i."""


class SampleRateWarning(UserWarning):
    """A SigMF recording's sample rate is not 32,000 samples/s: times and
    frequencies assume 32,000."""


Recording = _quenlor.Recording
Recording.__module__ = __name__
Recording.__doc__ = """A recording file mapped read-only (see :func:`open_recording`).

Attributes
----------
samples : numpy.ndarray
    complex64, shape (N,), read-only: the file's N complete samples, no copy.
    Each access gives a new view; views keep the mapping alive after close().
path : str
    The path it was opened by.
file_bytes : int
    The file's size in bytes when opened (8 * N plus up to 7 bytes left out).
shrunk : bool
    True once the file has become shorter than the view. Reads past its new
    end then see zeros instead of ending the interpreter with SIGBUS, and
    every computation on the recording or its views raises OSError (EIO).
closed : bool

A Recording is a context manager; ``len(rec)`` is N.
"""


def _warn(message, category=ShortRecordingWarning):
    if message:
        warnings.warn(message, category, stacklevel=3)


def open_recording(path):
    """Map a recording file read-only, for a zero-copy complex64 view of it.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        A regular file of little-endian float32 (real, imaginary) pairs.

    Returns
    -------
    Recording
        ``rec.samples`` is the complex64 view (shape (N,), read-only), for
        files larger than memory too.

    Raises
    ------
    OSError
        With its errno: FileNotFoundError, PermissionError,
        IsADirectoryError; a fifo, socket or device (ESPIPE, ENODEV).
    """
    return Recording(path)


class SigMFRecording:
    """A SigMF recording (``NAME.sigmf-meta`` and ``NAME.sigmf-data``), mapped
    read-only (see :func:`open_sigmf`).

    Attributes
    ----------
    recording : Recording
        The data file's mapping.
    samples : numpy.ndarray
        complex64, shape (N,), read-only: ``recording.samples``.
    metadata : dict
        The whole ``.sigmf-meta`` document.
    global_ : dict
        Its ``global`` object.
    captures, annotations : list of dict
        Its ``captures`` and ``annotations``.
    sample_rate : float or None
        ``core:sample_rate``.
    meta_path, data_path : str
    """

    def __init__(self, meta_path, data_path, metadata, recording):
        self.meta_path = meta_path
        self.data_path = data_path
        self.metadata = metadata
        self.global_ = metadata.get("global") or {}
        self.captures = metadata.get("captures") or []
        self.annotations = metadata.get("annotations") or []
        self.sample_rate = self.global_.get("core:sample_rate")
        self.recording = recording

    @property
    def samples(self):
        return self.recording.samples

    def close(self):
        self.recording.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __len__(self):
        return len(self.recording)

    def __repr__(self):
        return "<quenlor.SigMFRecording %r, %d samples>" % (self.data_path, len(self))


def _sigmf_paths(path):
    p = os.fsdecode(os.fspath(path))
    for ext in (".sigmf-meta", ".sigmf-data", ".sigmf"):
        if p.endswith(ext):
            p = p[: -len(ext)]
            break
    return p + ".sigmf-meta", p + ".sigmf-data"


def open_sigmf(path):
    """Open a SigMF recording: its metadata and a zero-copy view of its samples.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        ``NAME.sigmf-meta``, ``NAME.sigmf-data`` or ``NAME``: both files
        must be there.

    Returns
    -------
    SigMFRecording

    Raises
    ------
    ValueError
        The metadata is not valid JSON or not an object, or its
        ``core:datatype`` is missing or not ``cf32_le`` (the only sample type
        quenlor reads; docs/RECIPES.md converts the others).
    OSError
        A file is missing or cannot be mapped.

    Warns
    -----
    SampleRateWarning
        ``core:sample_rate`` is not 32,000 (or not a number), as the report
        says it: the times and frequencies assume 32,000 samples/s.
    """
    meta_path, data_path = _sigmf_paths(path)
    with open(meta_path, "rb") as f:
        raw = f.read()
    try:
        doc = json.loads(raw.decode("utf-8"))
    except (ValueError, UnicodeDecodeError) as e:
        raise ValueError("%s is not valid JSON: %s" % (meta_path, e)) from None
    if not isinstance(doc, dict) or not isinstance(doc.get("global", {}), dict):
        raise ValueError("%s is not a SigMF description (no global object)" % meta_path)
    glob = doc.get("global", {})
    datatype = glob.get("core:datatype")
    if datatype is None:
        raise ValueError("%s has no core:datatype: quenlor reads cf32_le samples only" % meta_path)
    if datatype != "cf32_le":
        raise ValueError("%s: core:datatype is %s, not cf32_le: quenlor reads cf32_le samples only "
                         "(docs/RECIPES.md converts the others)" % (meta_path, json.dumps(datatype)[:40]))
    rate = glob.get("core:sample_rate")
    if rate is not None:
        if not isinstance(rate, (int, float)) or isinstance(rate, bool):
            _warn("core:sample_rate %s is not a number" % json.dumps(rate)[:40], SampleRateWarning)
        elif rate != 32000:
            shown = json.dumps(rate)
            _warn("sample rate %s, not 32,000: the times and frequencies shown assume 32,000 samples/s; "
                  "multiply them by %s/32,000" % (shown, shown), SampleRateWarning)
    return SigMFRecording(meta_path, data_path, doc, Recording(data_path))


def frequencies():
    """The frequency of each bin in Hz, in bin order, as quenlor's listing prints it.

    Returns
    -------
    numpy.ndarray
        float64, shape (256,): k * DF for bins 0 to 127, (k - 256) * DF for
        bins 128 to 255 (the negative frequencies), the product in double
        precision; ``"%f" % f`` is the listing's text.
    """
    return _quenlor.bin_frequencies()


def block_spectra(x, blocks=BLOCKS):
    """Block power spectra, bit for bit quenlor's.

    Parameters
    ----------
    x : array, Recording or path
        The samples (see the module's help).
    blocks : int
        Most blocks analysed, 100 as quenlor.

    Returns
    -------
    numpy.ndarray
        float32, shape (B, 256), B = min(blocks, blocks the recording holds):
        row i is block i's power re^2 + im^2 per bin, in bin order (bin k at
        ``frequencies()[k]``), unscaled (a unit tone on a bin gives 65536).

    Raises
    ------
    ValueError
        The recording holds no complete sample (an empty array, a file of
        fewer than 8 bytes); blocks < 1.

    Warns
    -----
    ShortRecordingWarning
        Fewer than blocks * 256 samples, as quenlor warns: the last block is
        filled with 0+0i.
    """
    power, warning = _quenlor.block_spectra(x, int(blocks))
    _warn(warning)
    return power


class PeakTrack(NamedTuple):
    """The peak track of a recording, as quenlor's peak file holds it.

    Attributes
    ----------
    times : numpy.ndarray
        float32, shape (B,): each block's start time in seconds.
    frequencies : numpy.ndarray
        float32, shape (B,): the frequency of its strongest bin in Hz (0 for
        a block with no bin of positive power).
    text : bytes
        The peak file's bytes, "%f %f" a line (what quenlor writes to t.EXT).
    """

    times: np.ndarray
    frequencies: np.ndarray
    text: bytes


def peak_track(x, blocks=BLOCKS):
    """Block start times and peak frequencies, the values quenlor's peak file holds.

    Parameters
    ----------
    x : array, Recording or path
    blocks : int
        Most blocks analysed, 100 as quenlor.

    Returns
    -------
    PeakTrack
        ``times`` and ``frequencies`` (float32, as tolvar reads them back
        from the peak file) and ``text``, the peak file's bytes.

    Raises and warns as :func:`block_spectra`.
    """
    times, freqs, text, warning = _quenlor.peak_track(x, int(blocks))
    _warn(warning)
    return PeakTrack(times, freqs, text)


class Spectrogram(NamedTuple):
    """A spectrogram, as quenlor-specgram writes it.

    Attributes
    ----------
    power : numpy.ndarray
        float32, shape (rows, 256): each row the mean power of its blocks
        (summed in double precision as quenlor-specgram sums them), columns
        in frequency order, from -16 kHz up (``frequencies``).
    times : numpy.ndarray
        float64, shape (rows,): the start of each row's first block in s.
    frequencies : numpy.ndarray
        float64, shape (256,): each column's frequency in Hz.
    first_block, blocks, blocks_per_row : int
        The selection: its first block, its length, the blocks in a row (the
        last row may hold fewer).
    """

    power: np.ndarray
    times: np.ndarray
    frequencies: np.ndarray
    first_block: int
    blocks: int
    blocks_per_row: int


def spectrogram(x, start=0, duration=None, rows=1000, threads=None):
    """quenlor-specgram's spectrogram, computed in-process outside the GIL.

    Parameters
    ----------
    x : array, Recording or path
    start : float, int or str
        Seconds from the start (quenlor-specgram -s): a float by its repr,
        a str as written; the block it falls in is the first.
    duration : float, int, str or None
        Seconds (-d); None: to the end.
    rows : int
        Most rows (-n, 1000; 1 to 100000): consecutive blocks are averaged to fit.
    threads : int or None
        Threads (-j, 1 to 1024); None: every processor this process may
        run on. The result is the same bytes for every count.

    Returns
    -------
    Spectrogram

    Raises
    ------
    ValueError
        A bad option, a start past the end, no complete sample.
    OSError
        A read error, a file that changed while it was read or mapped.
    KeyboardInterrupt
        Ctrl-C stops a run within about 50 ms.

    Warns
    -----
    ShortRecordingWarning
        The recording holds fewer blocks than the duration asks for, or ends
        inside a block (the rest of it taken as 0+0i).
    """
    power, first, blocks, per_row, warns = _quenlor.spectrogram(x, start, duration, int(rows), threads)
    for w in warns:
        _warn(w)
    starts = first + np.arange(power.shape[0], dtype=np.int64) * per_row
    times = (starts * 8).astype(np.float64) / 1000.0
    return Spectrogram(power, times, _quenlor.column_frequencies(), first, blocks, per_row)


def _series(t, what):
    """A track's values as float32, rounded from double as tolvar rounds what it reads."""
    if isinstance(t, PeakTrack):
        t = t.frequencies
    elif isinstance(t, (str, bytes, os.PathLike)):
        t = read_track(t).frequencies
    a = np.asarray(t)
    if a.dtype.kind not in "fiu":
        raise TypeError("%s must hold real numbers, not %s" % (what, a.dtype))
    if a.ndim != 1:
        raise ValueError("%s must be one-dimensional, not of shape %s" % (what, a.shape))
    if a.dtype != np.float32:
        a = a.astype(np.float64).astype(np.float32)
    return np.ascontiguousarray(a)


def r(x, y):
    """Pearson's r of two tracks, exactly as tolvar computes it.

    Parameters
    ----------
    x, y : PeakTrack, 1-D array of real numbers, or path of a two-column file
        A PeakTrack's frequencies; values other than float32 are rounded to
        float32 as tolvar rounds what it reads. Both are cut to the shorter
        one's length.

    Returns
    -------
    numpy.float32
        r; NaN for fewer than two values or a constant track (tolvar's 0/0).

    Raises
    ------
    ValueError
        x holds more than 500 values (tolvar's limit for its first file).
    """
    return np.float32(_quenlor.r(_series(x, "x"), _series(y, "y")))


def r_matrix(tracks):
    """r of every pair of tracks, the matrix quenlor-batch's r.csv holds.

    Parameters
    ----------
    tracks : sequence of PeakTrack, arrays or paths

    Returns
    -------
    numpy.ndarray
        float32, shape (n, n): cell (i, j) = r(tracks[i], tracks[j]) for
        i <= j, the same in (j, i).
    """
    return _quenlor.r_matrix([_series(t, "track %d" % i) for i, t in enumerate(tracks)])


def _names(names):
    return [os.fsencode(n) for n in names]


def r_csv(names, matrix):
    """r.csv's bytes, as quenlor-batch writes them.

    Parameters
    ----------
    names : sequence of str or bytes
        The recordings' names (quenlor-batch uses their base names).
    matrix : numpy.ndarray
        float32, shape (n, n), as :func:`r_matrix` gives it.

    Returns
    -------
    bytes
        A header line (an empty cell, then the names), then a line per name:
        the name, then each r as tolvar prints it ("%f"), NaN as ``NaN``.
        A name holding , " CR or LF is quoted; one beginning with a formula
        character gets a ' first.
    """
    return _quenlor.r_csv(_names(names), np.asarray(matrix))


def write_r_csv(path, names, matrix):
    """Write r.csv as quenlor-batch does: the bytes of :func:`r_csv`, to a
    temporary name beside ``path`` and then renamed to it, so that ``path``
    holds the old file or the whole new one, never part of one."""
    data = r_csv(names, matrix)
    path = os.fspath(path)
    folder = os.path.dirname(path) or "."
    for _ in range(100):
        tmp = os.path.join(folder, ".r.csv.%s" % os.urandom(6).hex())
        try:
            fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
            break
        except FileExistsError:
            continue
    else:
        raise FileExistsError("no free temporary name in %s" % folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def read_track(path):
    """A two-column text file, such as a peak file, as tolvar reads it.

    Numbers are read two at a time until the first that is not a number;
    each is converted to double and rounded to float32.

    Returns
    -------
    PeakTrack
        ``times`` the first numbers, ``frequencies`` the second, ``text`` the
        file's bytes.
    """
    with open(path, "rb") as f:
        text = f.read()
    first, second = _quenlor.read_track(text)
    return PeakTrack(first, second, text)
