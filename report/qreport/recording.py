"""One recording's part of the report, from its manifest line and its
files: its table row, its thumbnails and its page's data."""
import base64
import math
import os
import struct
import urllib.parse
import zlib

from .batch import parse_listing, parse_peaks, parse_specgram, read_bytes, read_sigmf, levels, tofloat
from .batch import SIGMF_KEYS
from .consts import FULL_SCALE, MSG_SHORT, PEAK, THUMBS
from .text import plural, visible

FILES = (("listing", b".listing"), ("peaks", b".peaks"), ("log", b".log"), ("specgram", b".specgram"))


def packed(text):
    """Text (ASCII) deflated and in base64: the page inflates it."""
    return base64.b64encode(zlib.compress(text.encode("ascii"), 6)).decode("ascii")


def href_of(base, suffix, up):
    """A relative link to OUTDIR/BASE+suffix: every byte but letters and
    digits percent-encoded, so no name can become a scheme, query or
    fragment, nor a %XX that decodes to another name."""
    return up + urllib.parse.quote(base + suffix, safe=b"")


def dbfs(p):
    """A power as dBFS for the page: a number, or "inf" or "NaN"."""
    if p != p:
        return "NaN"
    if p == math.inf:
        return "inf"
    return round(10.0 * math.log10(p / FULL_SCALE), 6)


def peak_entry(**parts):
    """A peak as the list the data hold, its parts in the order of PEAK."""
    return [parts[k] for k in PEAK]


def peak_of(sg, block1):
    """The strongest peak (peak_entry: freq, power text, time, source, dBFS), from the
    spectrogram's strongest cell, else block 1's strongest bin, else None
    (no power above 0)."""
    if sg is not None and sg["best"] is not None:
        t, f, p = sg["best"]
        v = tofloat(p)
        if v > 0.0 or v != v:
            return peak_entry(freq=f, power=p, time=t, source="spectrogram", dbfs=dbfs(v))
    if block1 is not None:
        freqs, texts, powers = block1
        best = None
        for k, v in enumerate(powers):
            if v == v and (best is None or v > powers[best]):
                best = k
        if best is not None and powers[best] > 0.0:
            return peak_entry(freq=freqs[best], power=texts[best], time="0.008000", source="block 1",
                              dbfs=dbfs(powers[best]))
        if best is None:
            return peak_entry(freq=freqs[0], power=texts[0], time="0.008000", source="block 1", dbfs="NaN")
    return None


def build(ob, r, i, scanned):
    """(row, thumbnails, page data, damaged) of recording i (from 0): row
    and page data as dicts; damaged names a file the batch should have left
    and did not."""
    base, status = r["base"], r["status"]
    ran = status in ("analysed", "warning")
    warn = []
    damaged = None
    blocks = track = block1 = sg = None
    have = {key: os.path.exists(os.path.join(ob, base + suf)) for key, suf in FILES} if status != "notrun" else {}
    if ran:
        raw = read_bytes(os.path.join(ob, base + b".peaks"))
        if raw is None:
            damaged = base + b".peaks"
            warn.append("its peak file %s is missing from the batch's folder: no peak track and no r"
                        % visible(base + b".peaks"))
        else:
            blocks, track = parse_peaks(raw)
        raw = read_bytes(os.path.join(ob, base + b".listing"))
        if raw is None:
            damaged = damaged or base + b".listing"
            warn.append("its listing %s is missing from the batch's folder" % visible(base + b".listing"))
        else:
            block1 = parse_listing(raw)
            if block1 is None:
                warn.append("its listing holds no spectrum of block 1")
        path = os.path.join(ob, base + b".specgram")
        if scanned is not None:
            sg = scanned.get(path)
        else:
            raw = read_bytes(path)
            sg = parse_specgram(raw) if raw is not None else None
    if block1 is not None and all(p != p for p in block1[2]):
        warn.append("block 1's spectrum is not a number (NaN in all 256 bins)")
    elif block1 is not None and any(p != p for p in block1[2]):
        warn.append("block 1's spectrum holds NaN")
    if sg is not None and sg["nanrows"]:
        per = int(sg["per"]) if sg["per"] else None
        warn.append("its spectra are not numbers in %d of %s%s" % (
            sg["nanrows"], plural(len(sg["rows"]), "spectrogram row"),
            " (%s each)" % plural(per, "block") if per else ""))
    sigmf, swarn = read_sigmf(r["name"])
    warn += ["SigMF: " + w for w in swarn]
    shown_status = "warning" if status == "analysed" and warn else status
    msg = visible(r["msg"])
    peak = peak_of(sg, block1)
    sig = [[k[5:], visible(sigmf[k].encode("utf-8", "surrogatepass"))] for k in SIGMF_KEYS if k in sigmf] if sigmf else None
    row = {"idx": i + 1, "name": visible(r["name"]), "status": shown_status, "msg": msg[:MSG_SHORT],
           "cut": len(msg) > MSG_SHORT, "blocks": blocks, "peak": peak, "sigmf": sig, "warn": warn}
    shifted = None
    if block1 is not None:
        p = block1[2]
        shifted = p[128:] + p[:128]     # from -16000 Hz up
    thumbs = None
    if ran:
        parts = {"track": track, "spectrum": levels(shifted) if shifted is not None else None,
                 "sg": packed("".join(sg["thumbs"])) if sg is not None else None,
                 "rows": len(sg["rows"]) if sg is not None else 0}
        thumbs = [parts[k] for k in THUMBS]
    links = {key: href_of(base, suf, "../") for key, suf in FILES if have.get(key)}
    page = {"idx": i + 1, "name": row["name"], "status": shown_status, "qstatus": status, "msg": msg,
            "warn": warn, "peak": peak, "blocks": blocks, "track": track,
            "spectrum": base64.b64encode(struct.pack("<256f", *shifted)).decode("ascii") if shifted is not None else None,
            "sg": {"rows": len(sg["rows"]), "step": sg["step"], "levels": packed("".join(sg["rows"]))}
            if sg is not None else None,
            "sigmf": {k: visible(v.encode("utf-8", "surrogatepass")) for k, v in sigmf.items()} if sigmf is not None else None,
            "links": links}
    return row, thumbs, page, damaged
