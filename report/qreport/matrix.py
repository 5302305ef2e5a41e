"""The r matrix for the heatmap: its cells in the clustered order, in
tiles the page loads as it needs them, each cell's text kept exactly; an
overview of at most OVERVIEW cells a side for a matrix larger than the
screen; and each recording's most and least similar recordings."""
import base64
import zlib

from .batch import read_matrix
from .cluster import cell_value, cluster_order
from .consts import CHUNK, MATRIX_MAX, OVERVIEW, TILE
from .text import visible

# A cell as a number of 21 bits: 0 no value, 1 NaN, 2 inf, 3 -inf,
# 4 "-0.000000", else 5 + 1000000 + r * 10^6 for a text of six decimals.
# Any other text is kept as it is beside the tile.
EMPTY, NAN, INF, NINF, NZERO, BASE = 0, 1, 2, 3, 4, 5
SPECIAL = {"": EMPTY, "NaN": NAN, "inf": INF, "-inf": NINF, "-0.000000": NZERO}


def cell_text(code):
    """The text of a cell's number (the page has the same rule)."""
    if code < BASE:
        return ("", "NaN", "inf", "-inf", "-0.000000")[code]
    m = code - BASE - 1000000
    return "%s%d.%06d" % ("-" if m < 0 else "", abs(m) // 1000000, abs(m) % 1000000)


def cell_code(text):
    """(code, kept text or None)."""
    if text in SPECIAL:
        return SPECIAL[text], None
    neg = text.startswith("-")
    whole, _, frac = text.lstrip("-").partition(".")
    if len(frac) == 6 and whole.isdigit() and frac.isdigit() and (whole == "0" or not whole.startswith("0")):
        m = int(whole) * 1000000 + int(frac)
        if m <= 1000000:
            code = BASE + 1000000 + (-m if neg else m)
            if cell_text(code) == text:
                return code, None
    return EMPTY, text


def pack_codes(codes):
    b = bytearray()
    for c in codes:
        b += bytes((c & 255, (c >> 8) & 255, c >> 16))
    return base64.b64encode(bytes(b)).decode("ascii")


def overview_byte(block):
    """One overview cell from the cells it covers: 0 when one has no value,
    1 when one is NaN (or infinite), else 2 + the mean r on 254 levels from
    -1 to +1."""
    total = 0.0
    for v in block:
        if v is None:
            return 0
        if v != v:
            return 1
        total += v
    m = max(-1.0, min(1.0, total / len(block)))
    return 2 + int(round((m + 1.0) / 2.0 * 253))


def similar(cells, values, mpos, names):
    """For each matrix position: up to ten most similar recordings (r > 0,
    the highest first), up to ten least similar (r < 0, the lowest first),
    those with r = 0 exactly (neither), and how many r are NaN or missing."""
    out = []
    m = len(mpos)
    for a in range(m):
        row = cells[a]
        pos = sorted((-v, b) for b, v in enumerate(values[a]) if b != a and v == v and v > 0)
        neg = sorted((v, b) for b, v in enumerate(values[a]) if b != a and v == v and v < 0)
        zero = [b for b, v in enumerate(values[a]) if b != a and v == 0]
        nan = sum(1 for b, v in enumerate(values[a]) if b != a and v != v)
        out.append({"most": [[mpos[b] + 1, names[mpos[b]], row[b]] for _, b in pos[:10]],
                    "least": [[mpos[b] + 1, names[mpos[b]], row[b]] for _, b in neg[:10]],
                    "neither": [[mpos[b] + 1, names[mpos[b]], row[b]] for b in zero[:10]],
                    "npos": len(pos), "nneg": len(neg), "nzero": len(zero), "nan": nan, "of": m - 1})
    return out


def build_matrix(path, recs, mpos, W):
    """Writes the matrix's files; returns what the root says of it."""
    n = len(recs)
    nochunks = {"files": []}
    if path is None:
        return dict(nochunks, reason="the batch computed no r matrix (quenlor-batch --matrix writes r.csv)")
    if not mpos:
        return dict(nochunks, reason="no recording was analysed, so r.csv holds no r")
    cells, reason = read_matrix(path, len(mpos), MATRIX_MAX)
    if cells is None:
        return dict(nochunks, reason=reason)
    names = [visible(r["name"]) for r in recs]
    values = [list(map(cell_value, row)) for row in cells]
    files = []
    sims = {}
    lists = similar(cells, values, mpos, names)
    per = {}
    for a, i in enumerate(mpos):
        per[i] = lists[a]
    for c in range((n + CHUNK - 1) // CHUNK):
        part = [per.get(i) for i in range(c * CHUNK, min(n, c * CHUNK + CHUNK))]
        if any(p is not None for p in part):
            sims[str(c)] = W.put("sim-%d" % c, part)
            files.append(sims[str(c)])
    order = cluster_order(values)
    m = len(mpos)
    sym = all(cells[a][b] == cells[b][a] for a in range(m) for b in range(a + 1, m))
    tiles = {}
    nt = (m + TILE - 1) // TILE
    for ta in range(nt):
        for tb in range(ta if sym else 0, nt):
            codes, extra = [], {}
            ra = order[ta * TILE:(ta + 1) * TILE]
            rb = order[tb * TILE:(tb + 1) * TILE]
            for x, a in enumerate(ra):
                row = cells[a]
                for y, b in enumerate(rb):
                    code, kept = cell_code(row[b])
                    codes.append(code)
                    if kept is not None:
                        extra[str(x * len(rb) + y)] = kept
            key = W.put("mt-%d-%d" % (ta, tb), {"w": len(rb), "h": len(ra), "cells": pack_codes(codes),
                                               "extra": extra})
            tiles["%d-%d" % (ta, tb)] = key
            files.append(key)
    ov = None
    if m > OVERVIEW:
        g = OVERVIEW
        cuts = [u * m // g for u in range(g + 1)]
        vals = [[None if cells[a][b] == "" else values[a][b] for b in order] for a in order]
        out = bytearray()
        for u in range(g):
            rows = vals[cuts[u]:cuts[u + 1]]
            for v in range(g):
                lo, hi = cuts[v], cuts[v + 1]
                out.append(overview_byte([x for r in rows for x in r[lo:hi]]))
        ov = {"g": g, "data": base64.b64encode(zlib.compress(bytes(out), 6)).decode("ascii")}
    key = W.put("mx", {"n": m, "ids": [mpos[k] + 1 for k in order], "names": [names[mpos[k]] for k in order],
                       "tile": TILE, "sym": sym, "tiles": tiles, "overview": ov})
    files.append(key)
    return {"n": m, "key": key, "sims": sims, "files": files, "reason": None}
