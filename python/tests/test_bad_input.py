"""The module's bad-input table: each input gets a Python exception that
names the problem (TypeError, ValueError, OSError with its errno) or the
tools' own documented result; never a crash, never a silently wrong array,
never a leak. The faults that could end the interpreter (a mapped file that
shrinks, Ctrl-C in a long run) run in a child interpreter of their own."""

import errno
import json
import os
import signal
import subprocess
import sys
import textwrap
import time
import warnings

import numpy as np
import pytest

import quenlor
from conftest import bits

DEMO_SAMPLES = 25600


@pytest.fixture(scope="module")
def demo(fixtures):
    return os.path.join(fixtures, "demo.r1")


@pytest.fixture(scope="module")
def places(tmp_path_factory, demo):
    """A directory, a fifo with no writer, an empty file and a missing name."""
    d = tmp_path_factory.mktemp("places")
    os.mkfifo(str(d / "fifo.r1"))
    (d / "dir.r1").mkdir()
    (d / "empty.r1").write_bytes(b"")
    return d


def samples_cases(demo, places):
    z = np.fromfile(demo, dtype="<c8")
    big = z.astype(">c8")
    return [
        # (case, x, exception, text in its message, errno)
        ("float64 samples", z.real.astype(np.float64), TypeError, "has dtype float64", None),
        ("int16 samples", np.zeros(512, np.int16), TypeError, "has dtype int16", None),
        ("complex128 samples", z.astype(np.complex128), TypeError, "has dtype complex128", None),
        ("big-endian complex64", big, TypeError, "big-endian", None),
        ("a list", [1 + 2j, 3j], TypeError, "must be a numpy array", None),
        ("None", None, TypeError, "not NoneType", None),
        ("a strided view", z[::2], ValueError, "not C-contiguous", None),
        ("a transposed view", z[:512].reshape(2, 256).T, ValueError, "not C-contiguous", None),
        ("an odd number of float32", z.view(np.float32)[:511], ValueError, "511 float32 values, an odd number", None),
        ("an empty array", np.zeros(0, np.complex64), ValueError, "is empty", None),
        ("an empty file", str(places / "empty.r1"), ValueError, "holds no complete sample (0 bytes; a sample is 8)",
         None),
        ("a missing path", str(places / "missing.r1"), FileNotFoundError, "No such file", errno.ENOENT),
        ("a directory", str(places / "dir.r1"), IsADirectoryError, "Is a directory", errno.EISDIR),
        ("a fifo", str(places / "fifo.r1"), OSError, "not a regular file (a fifo)", errno.ESPIPE),
        ("a path with NUL", "a\0b.r1", ValueError, "NUL", None),
    ]


CALLS = [
    ("block_spectra", lambda x: quenlor.block_spectra(x)),
    ("peak_track", lambda x: quenlor.peak_track(x)),
    ("spectrogram", lambda x: quenlor.spectrogram(x, threads=2)),
]


@pytest.mark.parametrize("call", [c[1] for c in CALLS], ids=[c[0] for c in CALLS])
def test_bad_samples(demo, places, call):
    for case, x, exc, text, err in samples_cases(demo, places):
        start = time.monotonic()
        with pytest.raises(exc) as e:
            call(x)
        assert text in str(e.value), case
        if err is not None:
            assert e.value.errno == err, case
            assert e.value.filename == x, case
        assert time.monotonic() - start < 30, case + " waited"


@pytest.mark.parametrize("case,path,exc,err", [
    ("missing", "missing.r1", FileNotFoundError, errno.ENOENT),
    ("directory", "dir.r1", IsADirectoryError, errno.EISDIR),
    ("fifo", "fifo.r1", OSError, errno.ESPIPE),
])
def test_bad_recording_paths(places, case, path, exc, err):
    with pytest.raises(exc) as e:
        quenlor.open_recording(str(places / path))
    assert e.value.errno == err and e.value.filename == str(places / path)
    with pytest.raises(TypeError, match="path must be"):
        quenlor.open_recording(3)


def test_read_only_views_are_read(demo):
    """A read-only view is input like any other: the documented result."""
    z = np.fromfile(demo, dtype="<c8")
    want = quenlor.block_spectra(z)
    ro = z.copy()
    ro.flags.writeable = False
    assert (bits(quenlor.block_spectra(ro)) == bits(want)).all()
    rec = quenlor.open_recording(demo)
    assert not rec.samples.flags.writeable
    with pytest.raises(ValueError):
        rec.samples[0] = 0
    assert (bits(quenlor.block_spectra(rec.samples)) == bits(want)).all()
    # A slice of the view, as a recording that starts later (and is short).
    with pytest.warns(quenlor.ShortRecordingWarning, match="^the array holds 25344 complete samples") as w:
        assert (bits(quenlor.block_spectra(rec.samples[256:])) == bits(quenlor.block_spectra(z[256:]))).all()
    assert len(w) == 2


def test_nan_and_inf_samples_get_the_tools_results():
    """NaN and infinite samples are analysed: NaN powers are never a peak
    (a block of them peaks at 0.000000); an infinite sample's block is NaN
    and infinite powers, as quenlor's are."""
    x = np.ones(512, np.complex64)
    x[3] = np.nan
    x[300] = np.inf
    track, power = quenlor.peak_track(x, blocks=2), quenlor.block_spectra(x, blocks=2)
    assert track.text == b"0.000000 0.000000\n0.008000 0.000000\n"
    assert np.isnan(power).all()


def test_bad_options(demo):
    cases = [
        (lambda: quenlor.block_spectra(demo, blocks=0), ValueError, "blocks must be 1 or more"),
        (lambda: quenlor.spectrogram(demo, start=-1), ValueError, "start must be a number of seconds, 0 or more"),
        (lambda: quenlor.spectrogram(demo, start="x"), ValueError, "not x"),
        (lambda: quenlor.spectrogram(demo, start=float("nan")), ValueError, "not nan"),
        (lambda: quenlor.spectrogram(demo, start=True), TypeError, "start must be a number"),
        (lambda: quenlor.spectrogram(demo, start=[1]), TypeError, "start must be a number"),
        (lambda: quenlor.spectrogram(demo, duration=0), ValueError, "more than 0"),
        (lambda: quenlor.spectrogram(demo, duration=float("inf")), ValueError, "not inf"),
        (lambda: quenlor.spectrogram(demo, rows=0), ValueError, "rows must be 1 to 100000, not 0"),
        (lambda: quenlor.spectrogram(demo, rows=100001), ValueError, "rows must be 1 to 100000, not 100001"),
        (lambda: quenlor.spectrogram(demo, threads=0), ValueError, "threads must be from 1 to 1024"),
        (lambda: quenlor.spectrogram(demo, threads=1025), ValueError, "threads must be from 1 to 1024"),
        (lambda: quenlor.spectrogram(demo, threads="2"), TypeError, "threads must be an int"),
        (lambda: quenlor.spectrogram(demo, start=0.8), ValueError, "start 0.8 s is past the end of file"),
        (lambda: quenlor.spectrogram(np.ones(300, np.complex64), start=1), ValueError, "past the end of file <array>"),
        (lambda: quenlor.r(np.ones(3, np.complex64), np.ones(3)), TypeError, "x must hold real numbers"),
        (lambda: quenlor.r(np.ones(3), ["a", "b"]), TypeError, "y must hold real numbers"),
        (lambda: quenlor.r(np.ones((2, 3)), np.ones(3)), ValueError, "one-dimensional"),
        (lambda: quenlor.r(np.ones(501), np.ones(3)), ValueError, "too many data points: x holds 501 values"),
        (lambda: quenlor.r_matrix([np.ones(3), np.ones(600)]), ValueError, "track 1 holds 600 values"),
        (lambda: quenlor.r_csv(["a"], np.ones((2, 2), np.float32)), ValueError, "1 x 1 for 1 names"),
        (lambda: quenlor.r_csv(["a"], np.ones((1, 1))), TypeError, "float32"),
    ]
    for call, exc, text in cases:
        with pytest.raises(exc) as e:
            call()
        assert text in str(e.value)


def test_closed_recording(demo):
    rec = quenlor.open_recording(demo)
    view = rec.samples
    with rec:
        pass
    assert rec.closed and "closed" in repr(rec)
    for call in (lambda: rec.samples, lambda: quenlor.block_spectra(rec), lambda: len(rec)):
        with pytest.raises(ValueError, match="the recording is closed"):
            call()
    # A view taken before keeps the mapping: it reads on.
    assert len(view) == DEMO_SAMPLES and quenlor.block_spectra(view).shape == (100, 256)


def meta(path, datatype, rate=32000, **extra):
    doc = {"global": {"core:version": "1.0.0", "core:sample_rate": rate, "core:description": "a test"},
           "captures": [{"core:sample_start": 0}], "annotations": [{"core:sample_start": 5, "core:label": "x"}]}
    if datatype is not None:
        doc["global"]["core:datatype"] = datatype
    doc["global"].update(extra)
    path.write_text(json.dumps(doc))


def test_sigmf(demo, tmp_path):
    data = open(demo, "rb").read()
    (tmp_path / "a.sigmf-data").write_bytes(data)
    meta(tmp_path / "a.sigmf-meta", "cf32_le")
    for name in ("a.sigmf-meta", "a.sigmf-data", "a"):
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            s = quenlor.open_sigmf(str(tmp_path / name))
        assert s.global_["core:description"] == "a test" and s.captures == [{"core:sample_start": 0}]
        assert s.annotations[0]["core:label"] == "x" and s.sample_rate == 32000
        assert (bits(quenlor.block_spectra(s.samples)) == bits(quenlor.block_spectra(demo))).all()
        s.close()
    meta(tmp_path / "a.sigmf-meta", "cf32_le", 48000)
    with pytest.warns(quenlor.SampleRateWarning) as w:
        quenlor.open_sigmf(str(tmp_path / "a"))
    assert str(w[0].message) == ("sample rate 48000, not 32,000: the times and frequencies shown assume "
                                 "32,000 samples/s; multiply them by 48000/32,000")
    meta(tmp_path / "a.sigmf-meta", "cf32_le", "fast")
    with pytest.warns(quenlor.SampleRateWarning, match='core:sample_rate "fast" is not a number'):
        quenlor.open_sigmf(str(tmp_path / "a"))
    for datatype, text in (("ci16_le", 'core:datatype is "ci16_le", not cf32_le'), ("cf32_be", '"cf32_be"'),
                           (None, "has no core:datatype")):
        meta(tmp_path / "a.sigmf-meta", datatype)
        with pytest.raises(ValueError) as e:
            quenlor.open_sigmf(str(tmp_path / "a"))
        assert text in str(e.value)
    (tmp_path / "a.sigmf-meta").write_text("{not json")
    with pytest.raises(ValueError, match="is not valid JSON"):
        quenlor.open_sigmf(str(tmp_path / "a"))
    (tmp_path / "a.sigmf-meta").write_text("[1]")
    with pytest.raises(ValueError, match="not a SigMF description"):
        quenlor.open_sigmf(str(tmp_path / "a"))
    meta(tmp_path / "b.sigmf-meta", "cf32_le")
    with pytest.raises(FileNotFoundError):
        quenlor.open_sigmf(str(tmp_path / "b"))
    with pytest.raises(FileNotFoundError):
        quenlor.open_sigmf(str(tmp_path / "c.sigmf-data"))


def child(script, *args, timeout=120):
    """Runs a script in a child interpreter with the build's quenlor; its
    status and output."""
    p = subprocess.run([sys.executable, "-c", textwrap.dedent(script)] + list(args), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=timeout, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    return p.returncode, p.stdout.decode(), p.stderr.decode()


SHRINK = """
    import errno, os, shutil, sys, threading
    import numpy as np
    import quenlor
    src, path = sys.argv[1], sys.argv[2]
    shutil.copy(src, path)
    rec = quenlor.open_recording(path)
    view = rec.samples
    before = quenlor.block_spectra(view)
    os.truncate(path, 5000)
    # numpy reads every page of the view: past the new end it reads zeros.
    total = view.sum()
    print("read", view.size, "shrunk", rec.shrunk, "tail", view[-1])
    for name, call in (("block_spectra", lambda: quenlor.block_spectra(rec)),
                       ("peak_track", lambda: quenlor.peak_track(view[100:])),
                       ("spectrogram", lambda: quenlor.spectrogram(rec, threads=4)),
                       ("samples", lambda: rec.samples)):
        try:
            call()
            print(name, "returned")
        except OSError as e:
            print(name, "OSError", errno.errorcode[e.errno], e.filename == path, "shrank" in e.strerror)
    # Shrinking while a spectrogram reads it on four threads.
    shutil.copy(src, path + ".big")
    with open(path + ".big", "ab") as f:
        for _ in range(40):
            f.write(open(src, "rb").read())
    rec2 = quenlor.open_recording(path + ".big")
    t = threading.Timer(0.001, lambda: os.truncate(path + ".big", 3000))
    t.start()
    try:
        for _ in range(50):
            quenlor.spectrogram(rec2, threads=4)
        print("during: no error")
    except OSError as e:
        print("during: OSError", errno.errorcode[e.errno])
    t.join()
    # A file shrunk before its run: the same.
    try:
        quenlor.spectrogram(rec2, threads=4)
    except OSError as e:
        print("after: OSError", errno.errorcode[e.errno])
"""


def test_a_mapped_file_that_shrinks(demo, tmp_path):
    status, out, err = child(SHRINK, demo, str(tmp_path / "rec.r1"))
    assert status == 0, err
    lines = out.splitlines()
    assert lines[0] == "read %d shrunk True tail 0j" % DEMO_SAMPLES
    assert lines[1:5] == ["%s OSError EIO True True" % n for n in ("block_spectra", "peak_track", "spectrogram")] + \
        ["samples OSError EIO True True"]
    assert lines[5] in ("during: OSError EIO", "during: no error")
    assert lines[6] == "after: OSError EIO"


def test_a_path_is_read_as_it_is_when_opened(demo, tmp_path):
    """By path the file is read (no mapping): a file cut short is analysed
    as long as it is, with quenlor-specgram's warning."""
    path = tmp_path / "rec.r1"
    path.write_bytes(open(demo, "rb").read() * 20)
    os.truncate(str(path), 100000)
    with pytest.warns(quenlor.ShortRecordingWarning, match="ends inside block 48 .212 of its 256 samples."):
        assert quenlor.spectrogram(str(path)).blocks == 49


INTERRUPT = """
    import sys, time
    import quenlor
    print("start", flush=True)
    t0 = time.monotonic()
    try:
        quenlor.spectrogram(sys.argv[1], threads=2)
        print("finished")
    except KeyboardInterrupt:
        print("interrupted")
    import threading
    print("threads", threading.active_count())
"""


def task_names(pid):
    names = []
    for t in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, t)) as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return names


def test_ctrl_c_stops_a_long_spectrogram(tmp_path):
    # 64 GiB of zeros that take no disk: minutes of work on any machine.
    path = tmp_path / "huge.r1"
    with open(path, "wb") as f:
        f.truncate(64 << 30)
    p = subprocess.Popen([sys.executable, "-c", textwrap.dedent(INTERRUPT), str(path)], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    try:
        assert p.stdout.readline() == b"start\n"
        # Its worker thread is there once the run is under way.
        deadline = time.monotonic() + 60
        while "specgram-work" not in task_names(p.pid):
            assert time.monotonic() < deadline and p.poll() is None, "the run did not start"
            time.sleep(0.01)
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=60)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        path.unlink()
    assert p.returncode == 0, err
    assert out.decode().split("\n") == ["interrupted", "threads 1", ""]


def rss_kib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


def test_a_loop_of_calls_keeps_memory_flat(demo, tmp_path):
    x = np.fromfile(demo, dtype="<c8")[:512]
    bad = x[::2]
    track = quenlor.peak_track(demo)

    def calls(n):
        for i in range(n):
            k = i % 5
            if k == 0:
                quenlor.block_spectra(x, blocks=2)
            elif k == 1:
                quenlor.peak_track(x, blocks=2)
            elif k == 2:
                quenlor.r(track, track)
            elif k == 3:
                with quenlor.open_recording(demo) as rec:
                    rec.samples
            else:
                try:
                    quenlor.block_spectra(bad)
                except ValueError:
                    pass

    calls(5000)
    before = rss_kib()
    calls(100000)
    assert rss_kib() - before < 4096
