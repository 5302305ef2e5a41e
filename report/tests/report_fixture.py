"""Builds a quenlor-batch output directory for the report's tests and its
benchmark (bench/report_archive.py): runs the real quenlor, quenlor-specgram
-n 64 and tolvar on recordings made here, and writes the manifest and r.csv
in the batch's format (escaped manifest fields; CSV quoting and the
spreadsheet prefix).

Recordings: tone(path, bins) writes one unit complex tone per block, at the
bin bins[b] of block b as quenlor reports it."""
import math
import os
import shutil
import subprocess
import tempfile

import numpy as np

BLOCK = 256


def tone(path, bins, amp=1.0, noise=0.0, seed=1):
    """A recording whose block b is a tone quenlor shows in bin bins[b]
    (quenlor's transform has a positive exponent: exp(-2 pi i k m / 256)
    lands in bin k)."""
    rng = np.random.default_rng(seed)
    m = np.arange(BLOCK)
    out = []
    for k in bins:
        z = amp * np.exp(-2j * np.pi * k * m / BLOCK)
        if noise:
            z = z + noise * (rng.standard_normal(BLOCK) + 1j * rng.standard_normal(BLOCK))
        out.append(z)
    z = np.concatenate(out).astype(np.complex64)
    write_raw(path, z)


def write_raw(path, z):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(np.asarray(z, dtype="<c8").tobytes())


def esc(b):
    return b.replace(b"\\", b"\\\\").replace(b"\t", b"\\t").replace(b"\n", b"\\n").replace(b"\r", b"\\r")


def csv_field(b, name=False):
    if name and b[:1] in (b"=", b"+", b"@", b"\t", b"\r"):
        b = b"'" + b
    if any(c in b for c in (b",", b'"', b"\r", b"\n")):
        b = b'"' + b.replace(b'"', b'""') + b'"'
    return b


def find(tool, bindir):
    for sub in ("quenlor", "quenlor-specgram", "tolvar", "demo", ""):
        p = os.path.join(bindir, sub, tool)
        if os.path.isfile(p) and os.access(p, os.X_OK):
            return os.path.abspath(p)
    raise SystemExit("cannot find %s under %s" % (tool, bindir))


def run_one(quenlor, specgram, path, outdir, base, want_specgram):
    """Runs quenlor -f as the batch does, in a private directory; returns
    (status, message)."""
    work = tempfile.mkdtemp(prefix="qr-run-")
    try:
        link = os.path.join(work, os.fsdecode(base))
        os.symlink(os.path.abspath(path), link)
        p = subprocess.run([quenlor, "-f", os.fsdecode(base)], cwd=work, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        ob = os.fsencode(outdir)
        with open(os.path.join(ob, base + b".listing"), "wb") as f:
            f.write(p.stdout)
        logp = os.path.join(ob, base + b".log")
        if p.stderr:
            with open(logp, "wb") as f:
                f.write(p.stderr)
        err = p.stderr.rstrip(b"\n")
        if p.returncode != 0:
            return "failed", b"exit status %d; " % p.returncode + err.replace(b"\n", b"; ")
        # the peak file: t and the base name from its first dot on (t.NAME without one)
        ext = base[base.index(b"."):] if b"." in base else b"." + base
        shutil.copyfile(os.path.join(os.fsencode(work), b"t" + ext), os.path.join(ob, base + b".peaks"))
        if want_specgram:
            s = subprocess.run([specgram, "-n", "64", "--", os.fsdecode(base)], cwd=work,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            if s.returncode == 0:
                with open(os.path.join(ob, base + b".specgram"), "wb") as f:
                    f.write(s.stdout)
        return ("warning", err) if err else ("analysed", b"")
    finally:
        shutil.rmtree(work)


def build(outdir, bindir, recordings, matrix=True, specgram=True, notrun=()):
    """recordings: paths (str or bytes) of existing recording files, given to
    the batch as they are. Writes OUTDIR as quenlor-batch --report does and
    returns the manifest rows as (status, base, name, message)."""
    quenlor = find("quenlor", bindir)
    specgram_prog = find("quenlor-specgram", bindir)
    tolvar = find("tolvar", bindir)
    os.makedirs(outdir, exist_ok=True)
    rows = []
    for i, path in enumerate(recordings):
        name = os.fsencode(path)
        base = os.path.basename(name)
        if i in notrun:
            rows.append(("notrun", base, name, b""))
            continue
        st, msg = run_one(quenlor, specgram_prog, path, outdir, base, specgram)
        rows.append((st, base, name, msg))
    with open(os.path.join(outdir, "manifest.tmp"), "wb") as f:
        f.write(b"quenlor-batch manifest 1\n")
        for st, base, name, msg in rows:
            f.write(b"\t".join([st.encode(), esc(base), esc(name), esc(msg), b"stamp"]) + b"\n")
    os.rename(os.path.join(outdir, "manifest.tmp"), os.path.join(outdir, "manifest"))
    if matrix:
        write_matrix(outdir, tolvar, [r for r in rows if r[0] in ("analysed", "warning")])
    return rows


def write_matrix(outdir, tolvar, rows):
    ob = os.fsencode(os.path.abspath(outdir))
    peaks = [os.path.join(ob, r[1] + b".peaks") for r in rows]
    # tolvar holds paths of at most 39 characters: give it short links.
    work = tempfile.mkdtemp(prefix="qr-tv-")
    try:
        for k, p in enumerate(peaks):
            os.symlink(p, os.path.join(work, "%d" % k))
        lines = [b"," + b",".join(csv_field(r[1], True) for r in rows)]
        for a, ra in enumerate(rows):
            cells = []
            for b in range(len(rows)):
                t = subprocess.run([tolvar, str(a), str(b)], cwd=work, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                out = t.stdout.decode().strip()
                if t.returncode != 0 or not out.startswith("r "):
                    cells.append(b"")
                else:
                    v = out[2:]
                    cells.append(b"NaN" if v in ("nan", "-nan") else v.encode())
            lines.append(csv_field(ra[1], True) + b"," + b",".join(cells))
        with open(os.path.join(ob, b"r.csv"), "wb") as f:
            f.write(b"\n".join(lines) + b"\n")
    finally:
        shutil.rmtree(work)


def pearson_r(x, y):
    """A second computation of r (double precision) for checks."""
    mx = sum(x) / len(x)
    my = sum(y) / len(y)
    sxy = sum((a - mx) * (b - my) for a, b in zip(x, y))
    sxx = sum((a - mx) ** 2 for a in x)
    syy = sum((b - my) ** 2 for b in y)
    return sxy / math.sqrt(sxx * syy)
