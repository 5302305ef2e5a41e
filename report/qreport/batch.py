"""Reading what quenlor-batch leaves in OUTDIR: the manifest, each
recording's peak file, listing and spectrogram, its SigMF metadata, and
r.csv. Nothing here writes."""
import bisect
import csv
import hashlib
import io
import itertools
import json
import math
import re
import struct
import subprocess

from .consts import DB_HI, DB_LO, DF, FULL_SCALE, LEVELS, STATUSES
from .text import shown

NAN_LEVEL, INF_LEVEL = ".", "~"   # spectrogram cells whose power is NaN, infinite
CELL_RE = re.compile(r"^(-?[0-9]+\.[0-9]+|NaN|-?inf|)$")
SIGMF_KEYS = ("core:sample_rate", "core:datatype", "core:datetime", "core:description", "core:hw")


class Fail(Exception):
    """A failure that ends the run with a one-line message."""


def unescape(field):
    """Undoes the manifest's escaping: \\\\ \\t \\n \\r."""
    if b"\\" not in field:
        return field
    out = bytearray()
    i, n = 0, len(field)
    while i < n:
        c = field[i]
        if c == 0x5C and i + 1 < n:
            e = field[i + 1]
            out += {0x5C: b"\\", 0x74: b"\t", 0x6E: b"\n", 0x72: b"\r"}.get(e, bytes([c, e]))
            i += 2
        else:
            out.append(c)
            i += 1
    return bytes(out)


def parse_line(line, no, path):
    """A manifest line (number no of the file at path) as a dict of
    status, base, name, msg (bytes but status) and fp, a fingerprint of the
    whole line (which holds the batch's stamp of the recording's run)."""
    fields = line.split(b"\t")
    if len(fields) != 5 or fields[0].decode("ascii", "replace") not in STATUSES:
        raise Fail("%s line %d is not 'STATUS<TAB>BASE<TAB>NAME<TAB>MESSAGE<TAB>STAMP'" % (shown(path), no))
    base = unescape(fields[1])
    if not base or b"/" in base or base in (b".", b".."):
        raise Fail("%s line %d has no usable base name" % (shown(path), no))
    return {"status": fields[0].decode(), "base": base, "name": unescape(fields[2]), "msg": unescape(fields[3]),
            "fp": hashlib.blake2b(line, digest_size=8).hexdigest()}


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def tofloat(s):
    try:
        return float(s)
    except ValueError:
        return math.nan


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


# The peak file's frequency texts, k*df rounded to single precision as
# quenlor prints them, to the bin (as two hex digits, bin + 128).
PEAK_HEX = {"%f" % f32(k * DF): "%02x" % (k + 128) for k in range(-128, 128)}


def bin_hex(text):
    h = PEAK_HEX.get(text)
    if h is None:
        v = tofloat(text)
        k = int(round(v / DF)) if v == v and abs(v) != math.inf else 0
        h = "%02x" % (max(-128, min(127, k)) + 128)
    return h


def parse_peaks(data):
    """The peak file: (the number of blocks, the track as bins in hex)."""
    tokens = data.decode("ascii", "replace").split()
    freqs = tokens[1::2]
    return len(freqs), "".join(map(bin_hex, freqs))


# Powers at the middle between two of the levels: the level of a power is
# the number of these that it reaches (bisect), so no logarithm is taken
# per value. The compiled scanner computes the same edges from the same
# constants.
LEVEL_EDGES = [FULL_SCALE * 10.0 ** ((DB_LO + (k + 0.5) * (DB_HI - DB_LO) / (len(LEVELS) - 1)) / 10.0)
               for k in range(len(LEVELS) - 1)]


def level_of(p):
    if p != p:
        return NAN_LEVEL
    if p == math.inf:
        return INF_LEVEL
    return LEVELS[bisect.bisect_right(LEVEL_EDGES, p)]


def levels(powers):
    """Powers (floats) as a string of levels, NaN and inf as their marks."""
    out = "".join(map(LEVELS.__getitem__, map(bisect.bisect_right, itertools.repeat(LEVEL_EDGES), powers)))
    if any(p != p or p == math.inf for p in powers):
        out = "".join(level_of(p) for p in powers)
    return out


_RANK = {c: k for k, c in enumerate(LEVELS)}
_RANK[INF_LEVEL] = len(LEVELS)
_RANK[NAN_LEVEL] = len(LEVELS) + 1


def thumb_row(row):
    """A row of 256 levels as 64: of each 4, NaN when one is, else infinite
    when one is, else the highest level."""
    return "".join(max(row[c:c + 4], key=_RANK.__getitem__) for c in range(0, len(row), 4))


def parse_listing(data):
    """Block 1's spectrum from quenlor's standard output: (the frequency
    texts, the power texts, the powers) in listing order (0 Hz up, then the
    negative frequencies), or None."""
    start = data.find(b"\ni is 1\n# Power Spectrum\n")
    if start < 0:
        return None
    lines = data[start + 25:].split(b"\n", 258)[:257]
    if len(lines) != 257 or lines[128] != b"#":
        return None
    del lines[128]
    tokens = b"\n".join(lines).split()
    if len(tokens) != 512:
        return None
    try:
        powers = list(map(float, tokens[1::2]))
    except ValueError:
        return None
    return ([t.decode("ascii") for t in tokens[0::2]], [t.decode("ascii") for t in tokens[1::2]], powers)


def parse_specgram(data):
    """quenlor-specgram's matrix: {rows: 256 levels each, from -16000 Hz
    up; thumbs: each row's 64 thumbnail levels (thumb_row); best: the first cell of the greatest power that is not NaN (time,
    freq, power text) or None; nanrows: rows holding a NaN power; step:
    the seconds of a row and per: the blocks of a row (texts, or None)},
    or None when it is no such matrix."""
    text = data.decode("ascii", "replace")
    step = per = None
    body = []
    for line in text.split("\n"):
        if line.startswith("#"):
            m = STEP_RE.match(line)
            if m:
                step = m.group(1)
            m = PER_RE.match(line)
            if m:
                per = m.group(1)
        elif line:
            body.append(line)
    if len(body) < 2:
        return None
    freqs = body[0].split()
    if len(freqs) != 257 or freqs[0] != "256":
        return None
    rows = []
    best = None
    bestp = -math.inf
    nanrows = 0
    for line in body[1:]:
        parts = line.split()
        if len(parts) != 257:
            return None
        try:
            vals = list(map(float, parts[1:]))
        except ValueError:
            return None
        nums = [v for v in vals if v == v]
        if len(nums) != len(vals):
            nanrows += 1
        if nums:
            m = max(nums)
            if m > bestp:
                bestp = m
                k = vals.index(m)
                best = (parts[0], freqs[k + 1], parts[k + 1])
        rows.append(levels(vals))
    return {"rows": rows, "thumbs": [thumb_row(r) for r in rows], "best": best, "nanrows": nanrows,
            "step": step, "per": per}


STEP_RE = re.compile(r"^# time of each row: .* \+ row \* ([0-9.]+) s\)$")
PER_RE = re.compile(r"^# rows: [0-9]+ in time order, each the mean power of ([0-9]+) consecutive block")


def scan_specgrams(prog, paths):
    """What parse_specgram finds in each of the files (bytes paths), read
    by the compiled scanner in one process: {path: result or None}; None
    without the scanner."""
    if prog is None or not paths:
        return None
    try:
        p = subprocess.run([prog, "--", repr(DB_LO), repr(DB_HI), LEVELS, NAN_LEVEL, INF_LEVEL],
                           input=b"\0".join(paths) + b"\0", stdout=subprocess.PIPE)
    except OSError as e:
        raise Fail("cannot run %s: %s" % (shown(prog), e.strerror))
    lines = p.stdout.decode("ascii", "replace").split("\n")
    if p.returncode != 0 or len(lines) != len(paths) + 1:
        raise Fail("%s failed (exit status %d)" % (shown(prog), p.returncode))
    out = {}
    for path, line in zip(paths, lines):
        if line == "-":
            out[path] = None
            continue
        t, f, pw, nanrows, step, per, rows, thumbs = line.split("\t")
        out[path] = {"rows": rows.split(","), "thumbs": thumbs.split(","), "best": (t, f, pw) if pw else None,
                     "nanrows": int(nanrows), "step": step or None, "per": per or None}
    return out


def read_sigmf(name):
    """SigMF metadata of NAME when it is X.sigmf-data with X.sigmf-meta
    beside it: (fields, warnings) or (None, [])."""
    if not name.endswith(b".sigmf-data"):
        return None, []
    data = read_bytes(name[: -len(b"data")] + b"meta")
    if data is None:
        return None, []
    try:
        doc = json.loads(data.decode("utf-8"))
        if not isinstance(doc, dict):
            raise ValueError("not an object")
    except (ValueError, UnicodeDecodeError) as e:
        return {}, ["its SigMF meta file is not valid JSON (%s); its fields are not shown" % str(e)[:120]]
    fields = {}
    glob = doc.get("global") if isinstance(doc.get("global"), dict) else {}
    caps = doc.get("captures") if isinstance(doc.get("captures"), list) else []
    cap0 = caps[0] if caps and isinstance(caps[0], dict) else {}
    for key in SIGMF_KEYS:
        v = glob.get(key, cap0.get(key))
        if v is not None and not isinstance(v, (dict, list)):
            fields[key] = v if isinstance(v, str) else json.dumps(v)
    warn = []
    rate = glob.get("core:sample_rate")
    if rate is not None:
        if not isinstance(rate, (int, float)) or isinstance(rate, bool):
            warn.append("core:sample_rate %s is not a number" % json.dumps(rate)[:40])
        elif rate != 32000:
            warn.append("sample rate %s, not 32,000: the times and frequencies shown assume "
                        "32,000 samples/s; multiply them by %s/32,000" % (fields["core:sample_rate"],
                                                                           fields["core:sample_rate"]))
    dt = glob.get("core:datatype")
    if dt is None:
        warn.append("no core:datatype: the analysis assumes cf32_le")
    elif dt != "cf32_le":
        warn.append("datatype %s, not cf32_le: the analysis read its bytes as cf32_le, so its "
                    "spectra and peaks do not describe this recording" % json.dumps(dt)[:40])
    return fields, warn


def header_count(head):
    """The number of names in r.csv's first line, read without parsing the
    rest (a quoted name may hold a line break: then the count is a lower
    bound, enough to tell a matrix too large)."""
    n = 0
    quoted = False
    for c in head:
        if c == 0x22:
            quoted = not quoted
        elif c == 0x2C and not quoted:
            n += 1
    return n


def read_matrix(path, n_expected, limit):
    """r.csv's cells (text, '' for a cell that is no number), or (None,
    (why, count)) as the compiled reader says it (matrix.reason)."""
    with open(path, "rb") as f:
        head = f.readline()
        ncols = header_count(head)
        if ncols > limit:
            return None, ("big", ncols)
        rest = f.read()
    try:
        rows = [r for r in csv.reader(io.StringIO((head + rest).decode("utf-8", "surrogateescape"), newline=""))
                if r]
    except csv.Error:
        return None, ("long", 0)
    ncols = len(rows[0]) - 1 if rows else 0
    if ncols > limit:
        return None, ("big", ncols)
    if ncols != n_expected:
        return None, ("count", ncols)
    if len(rows) != ncols + 1 or any(len(r) != ncols + 1 for r in rows):
        return None, ("square", ncols)
    return [[c if CELL_RE.fullmatch(c) else "" for c in r[1:]] for r in rows[1:]], None
