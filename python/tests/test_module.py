"""The module against the programs, bit for bit: peak tracks against
quenlor's peak files, block spectra against quenlor's listing and
quenlor-specgram's one-block rows (which print each float32 exactly),
spectrograms against quenlor-specgram for every thread count, r against
tolvar and the r matrix against quenlor-batch's r.csv; on the demo
recording and the fixtures of conftest.py (NaN, inf, subnormal, short,
empty, zero)."""

import os
import shutil
import subprocess
import warnings

import numpy as np
import pytest

import quenlor
from conftest import (ANALYSED, BATCH, NO_SAMPLE, QUENLOR, SPECGRAM, TOLVAR, WORKER, bits, quenlor_run, run, same,
                      specgram_rows)


def inputs(path):
    """The same samples as every kind of input the module takes."""
    raw = np.fromfile(path, dtype="<f4")
    raw = raw[: raw.size // 2 * 2]
    rec = quenlor.open_recording(path)
    return {
        "path": path,
        "recording": rec,
        "view": rec.samples,
        "complex64": raw.view(np.complex64).copy(),
        "float32 pairs": raw.copy(),
        "float32 (N, 2)": raw.reshape(-1, 2).copy(),
    }


def recorded(call):
    with warnings.catch_warnings(record=True) as got:
        warnings.simplefilter("always")
        result = call()
    return result, [(w.category, str(w.message)) for w in got]


def quenlor_warning(err, name):
    """quenlor's warning as the module words it: without "warning: quenlor ",
    the file named as Python shows it."""
    text = err.decode().strip()
    if not text:
        return []
    assert text.startswith("warning: quenlor file %s " % name), text
    return [(quenlor.ShortRecordingWarning, text[len("warning: quenlor "):].replace("file " + name, "file %r" % name, 1))]


@pytest.mark.parametrize("name", ANALYSED)
def test_peak_track_is_the_peak_file(fixtures, tmp_path, name):
    out, err, peaks = quenlor_run(fixtures, name, str(tmp_path))
    for kind, x in inputs(os.path.join(fixtures, name)).items():
        track, warned = recorded(lambda: quenlor.peak_track(x))
        assert track.text == peaks, kind
        if kind in ("path", "recording"):
            assert warned == [(c, m.replace(repr(name), repr(os.path.join(fixtures, name))))
                              for c, m in quenlor_warning(err, name)], kind
        # The values are the peak file's, as tolvar reads it back.
        lines = peaks.decode().split()
        assert bits(track.times).tolist() == bits([float(v) for v in lines[0::2]]).tolist()
        assert bits(track.frequencies).tolist() == bits([float(v) for v in lines[1::2]]).tolist()


def listing_of_block1(out):
    lines = out.decode().splitlines()
    at = lines.index("i is 1")
    assert lines[at + 1] == "# Power Spectrum"
    listing = lines[at + 2: at + 2 + 257]
    assert listing[128] == "#"
    return listing[:128] + listing[129:]


@pytest.mark.parametrize("name", ANALYSED)
def test_block_spectra_are_quenlors(fixtures, tmp_path, name):
    out, err, peaks = quenlor_run(fixtures, name, str(tmp_path))
    path = os.path.join(fixtures, name)
    # quenlor-specgram with a row a block prints every power exactly.
    _, sg, _ = run([SPECGRAM, "-n", "100000", "-j", "1", path], str(tmp_path))
    _, _, rows = specgram_rows(sg)
    columns = np.array([(c + 128) % 256 for c in range(256)])  # column c holds bin (c + 128) mod 256
    want = np.zeros_like(rows)
    want[:, columns] = rows
    blocks = min(100, rows.shape[0])
    for kind, x in inputs(path).items():
        power, _ = recorded(lambda: quenlor.block_spectra(x))
        assert power.dtype == np.float32 and power.shape == (blocks, 256), kind
        assert same(power, want[:blocks]), kind
    # Block 1's listing, where quenlor prints one.
    if blocks > 1:
        f = quenlor.frequencies()
        text = ["%f %f" % (f[k], power[1][k]) for k in range(256)]
        assert text == listing_of_block1(out)


def test_blocks_beyond_100_and_fewer(fixtures):
    path = os.path.join(fixtures, "demo.r1")
    all_blocks = quenlor.block_spectra(path)
    assert (bits(quenlor.block_spectra(path, blocks=7)) == bits(all_blocks[:7])).all()
    four = np.tile(np.fromfile(path, dtype="<c8"), 4)
    long, warned = recorded(lambda: quenlor.block_spectra(four, blocks=400))
    assert long.shape == (400, 256) and warned == []
    assert (bits(long[300:]) == bits(all_blocks)).all()
    track = quenlor.peak_track(four, blocks=400)
    assert track.text.decode().splitlines()[399] == "3.192000 " + track.text.decode().splitlines()[99].split()[1]


def test_frequencies_are_the_listings():
    f = quenlor.frequencies()
    assert f.dtype == np.float64 and f.shape == (256,)
    assert ["%f" % v for v in f[[0, 1, 127, 128, 255]]] == [
        "0.000000", "124.999992", "15874.999031", "-15999.999023", "-124.999992"]
    assert quenlor.DF == np.float32(1 / (256 * np.float64(quenlor.DT))) and quenlor.DT == np.float32(3.125e-05)
    # A unit tone exp(-2 pi i 16 m / 256) is 2000 Hz: bin 16, power 65536.
    m = np.arange(256 * 100)
    tone = np.exp(-2j * np.pi * 16 * m / 256).astype(np.complex64)
    p = quenlor.block_spectra(tone)
    assert (p.argmax(axis=1) == 16).all() and abs(p[0, 16] - 65536) < 0.1
    assert set(quenlor.peak_track(tone).frequencies.tolist()) == {float(np.float32(1999.999878))}


SPECGRAM_CASES = [
    ("demo.r1", []),
    ("demo.r1", ["-n", "7"]),
    ("demo.r1", ["-s", "0.1", "-d", "0.3"]),
    ("random.r3", ["-n", "3"]),
    ("nan.r4", ["-n", "10"]),
    ("inf.r5", []),
    ("short.r7", []),
    ("long.r12", ["-n", "13"]),
    ("long.r12", ["-s", "1.6", "-d", "100", "-n", "5"]),
]


@pytest.fixture(scope="module")
def long_recording(fixtures):
    """Five demo recordings and a half block: 500 blocks, the last cut short."""
    path = os.path.join(fixtures, "long.r12")
    if not os.path.exists(path):
        demo = open(os.path.join(fixtures, "demo.r1"), "rb").read()
        with open(path, "wb") as f:
            f.write(demo * 5 + demo[:1024])
    return path


@pytest.mark.parametrize("name,opts", SPECGRAM_CASES)
def test_spectrogram_is_quenlor_specgrams(fixtures, long_recording, tmp_path, name, opts):
    path = os.path.join(fixtures, name)
    _, out, err = run([SPECGRAM, "-j", "1"] + opts + [path], str(tmp_path))
    freqs, times, rows = specgram_rows(out)
    kw = {}
    args = dict(zip(opts[0::2], opts[1::2]))
    if "-s" in args:
        kw["start"] = args["-s"]
    if "-d" in args:
        kw["duration"] = float(args["-d"])
    if "-n" in args:
        kw["rows"] = int(args["-n"])
    want_warnings = [(quenlor.ShortRecordingWarning, l[len("warning: quenlor-specgram "):].replace(path, repr(path)))
                     for l in err.decode().splitlines()]
    for kind, x in inputs(path).items():
        for threads in (1, 2, 3, 4, 8):
            sg, warned = recorded(lambda: quenlor.spectrogram(x, threads=threads, **kw))
            assert same(sg.power, rows), (kind, threads)
            assert ["%.6f" % t for t in sg.times] == times
            if kind == "path":
                assert warned == want_warnings
    assert ["%f" % f for f in sg.frequencies] == freqs


def test_spectrogram_of_all_processors_and_floats(fixtures):
    path = os.path.join(fixtures, "demo.r1")
    one = quenlor.spectrogram(path, threads=1)
    assert (bits(quenlor.spectrogram(path).power) == bits(one.power)).all()
    # A float start is read by its repr: 0.1 is 0.1 s, as "-s 0.1".
    assert (bits(quenlor.spectrogram(path, start=0.1).power) == bits(quenlor.spectrogram(path, start="0.1").power)).all()
    assert quenlor.spectrogram(path, start=0.1).first_block == 12


def tolvar_r(a, b, cwd):
    _, out, _ = run([TOLVAR, a, b], cwd)
    return out.decode().strip()


def shown_r(v):
    return "r nan" if np.isnan(v) else "r %f" % v


@pytest.mark.parametrize("a,b", [("demo.r1", "seed7.r2"), ("demo.r1", "demo.r1"), ("nan.r4", "demo.r1"),
                                 ("short.r7", "demo.r1"), ("demo.r1", "short.r7"), ("zero.r8", "demo.r1"),
                                 ("one.r9", "random.r3"), ("subnormal.r6", "inf.r5")])
def test_r_is_tolvars(fixtures, tmp_path, a, b):
    tracks = {}
    for name in (a, b):
        d = tmp_path / name
        d.mkdir(exist_ok=True)
        _, _, peaks = quenlor_run(fixtures, name, str(d))
        (tmp_path / (name + ".peaks")).write_bytes(peaks)
        tracks[name] = recorded(lambda: quenlor.peak_track(os.path.join(fixtures, name)))[0]
    want = tolvar_r(a + ".peaks", b + ".peaks", str(tmp_path)).replace("-nan", "nan")
    assert shown_r(quenlor.r(tracks[a], tracks[b])) == want
    assert shown_r(quenlor.r(str(tmp_path / (a + ".peaks")), str(tmp_path / (b + ".peaks")))) == want


R_TEXTS = [
    ("1 1\n2 2\n3 3\n4 4\n5 5\n", "1 3\n2 5\n3 7\n4 9\n5 11\n", "r 1.000000"),
    ("1 1\n2 2\n3 3\n4 4\n5 5\n", "1 -1\n2 -2\n3 -3\n4 -4\n5 -5\n", "r -1.000000"),
    ("1 2 3\n4 5 6\n", "1 6\n2 4\n3 2\n", "r -1.000000"),
    ("1 5\n2 5\n3 5\n", "1 2\n2 3\n3 1\n", "r nan"),
    ("", "1 2\n", "r nan"),
    ("1 0.1\n2 0.7\n3 0.2\n4 1e-3\n", "1 3\n2 1\r\n3 4\n4 1\n5 9\n", None),
]


@pytest.mark.parametrize("x,y,want", R_TEXTS)
def test_r_of_text_is_tolvars(tmp_path, x, y, want):
    (tmp_path / "x.txt").write_text(x)
    (tmp_path / "y.txt").write_text(y)
    got = tolvar_r("x.txt", "y.txt", str(tmp_path)).replace("-nan", "nan")
    if want:
        assert got == want
    assert shown_r(quenlor.r(str(tmp_path / "x.txt"), str(tmp_path / "y.txt"))) == got
    tx, ty = quenlor.read_track(str(tmp_path / "x.txt")), quenlor.read_track(str(tmp_path / "y.txt"))
    assert shown_r(quenlor.r(tx.frequencies.astype(np.float64), list(ty.frequencies))) == got


def test_r_refuses_what_tolvar_refuses(tmp_path):
    (tmp_path / "big.txt").write_text("".join("%d %d\n" % (i, i * i) for i in range(501)))
    (tmp_path / "ok.txt").write_text("1 2\n2 3\n")
    status, _, err = run([TOLVAR, "big.txt", "ok.txt"], str(tmp_path), check=False)
    assert status == 1 and err == b"too many data points\n"
    with pytest.raises(ValueError, match="too many data points"):
        quenlor.r(str(tmp_path / "big.txt"), str(tmp_path / "ok.txt"))
    # The second file may be longer: tolvar reads it only as far as the first.
    assert shown_r(quenlor.r(str(tmp_path / "ok.txt"), str(tmp_path / "big.txt"))) == \
        tolvar_r("ok.txt", "big.txt", str(tmp_path))


def batch_r_csv(fixtures, tmp_path, names):
    """quenlor-batch --matrix over copies of fixtures under the given names."""
    if shutil.which("parallel") is None:
        pytest.skip("GNU parallel is not installed")
    arch = tmp_path / "archive"
    arch.mkdir()
    paths = []
    for src, name in names:
        shutil.copy(os.path.join(fixtures, src), arch / name)
        paths.append(str(arch / name))
    env = dict(os.environ, QUENLOR=QUENLOR, TOLVAR=TOLVAR, QUENLOR_BATCH_WORKER=WORKER)
    p = subprocess.run([BATCH, "--matrix", "-o", str(tmp_path / "out"), "--"] + paths, cwd=str(tmp_path),
                       env=env, stdin=subprocess.DEVNULL, capture_output=True)
    assert p.returncode in (0, 1), p.stderr
    return (tmp_path / "out" / "r.csv").read_bytes(), paths


def test_r_matrix_and_csv_are_quenlor_batchs(fixtures, tmp_path):
    names = [("demo.r1", "a.r1"), ("seed7.r2", "b,with comma.r1"), ("nan.r4", "=formula.r1"),
             ("zero.r8", "zero.r1"), ("short.r7", "short.r1"), ("random.r3", 'quote".r1')]
    csv, paths = batch_r_csv(fixtures, tmp_path, names)
    tracks = [recorded(lambda: quenlor.peak_track(p))[0] for p in paths]
    m = quenlor.r_matrix(tracks)
    assert m.dtype == np.float32 and m.shape == (6, 6)
    assert quenlor.r_csv([os.path.basename(p) for p in paths], m) == csv
    assert (bits(m) == bits(m.T)).all()
    out = tmp_path / "mine.csv"
    quenlor.write_r_csv(str(out), [os.path.basename(p) for p in paths], m)
    assert out.read_bytes() == csv
    assert [f for f in os.listdir(tmp_path) if f.startswith(".r.csv")] == []


def test_no_complete_sample_is_quenlors_error(fixtures, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    for name in NO_SAMPLE:
        shutil.copy(os.path.join(fixtures, name), tmp_path)
        status, _, err = run([QUENLOR, "-f", name], str(tmp_path), check=False)
        assert status == 1
        want = err.decode().strip()[len("error: quenlor "):].replace("file " + name, "file %r" % name)
        for call in (quenlor.block_spectra, quenlor.peak_track):
            with pytest.raises(ValueError) as e:
                call(name)
            assert str(e.value) == want
        with pytest.raises(ValueError, match="holds no complete sample"):
            quenlor.spectrogram(name)


def test_help_and_stubs():
    text = quenlor.__doc__
    for word in ("open_recording", "spectrogram", "peak_track", "r_matrix", "OSError"):
        assert word in text
    for name in quenlor.__all__:
        obj = getattr(quenlor, name)
        if callable(obj) and not isinstance(obj, type):
            assert obj.__doc__ and "Returns" in obj.__doc__ or "Write" in obj.__doc__, name
    stub = open(os.path.join(os.path.dirname(quenlor.__file__), "__init__.pyi")).read()
    for name in quenlor.__all__:
        assert ("def %s(" % name) in stub or ("class %s" % name) in stub or ("%s:" % name) in stub, name
    assert os.path.exists(os.path.join(os.path.dirname(quenlor.__file__), "py.typed"))
