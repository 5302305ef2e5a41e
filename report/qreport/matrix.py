"""The r matrix for the heatmap: its cells in the clustered order, in
tiles the page loads as it needs them, each cell's text kept exactly;
above them levels of blocks, each level's blocks twice the side of the
one below, up to one of at most LEVEL_TOP blocks a side, so that the page
shows a matrix larger than the screen at the screen's resolution; and
each recording's most and least similar recordings.

The compiled reader (quenlor-report-matrix, report/matrix.cpp) does all of
it but the similar lists' names, reading r.csv a record at a time in memory
of 8 bytes a pair; without it the same is done here, for at most
MATRIX_MAX_PY recordings. The tests hold the two equal, file for file."""
import base64
import subprocess

from .batch import Fail, read_matrix
from .cluster import cell_value, cluster_order
from .consts import CHUNK, LEVEL_TOP, MATRIX_MAX, MATRIX_MAX_PY, TILE
from .text import plural, shown, visible

# A cell as a number of 21 bits: 0 no value, 1 NaN, 2 inf, 3 -inf,
# 4 "-0.000000", else 5 + 1000000 + r * 10^6 for a text of six decimals.
# Any other text is kept as it is beside the tile.
EMPTY, NAN, INF, NINF, NZERO, BASE = 0, 1, 2, 3, 4, 5
SPECIAL = {"": EMPTY, "NaN": NAN, "inf": INF, "-inf": NINF, "-0.000000": NZERO}
FIELD_MAX = 131072  # the longest field of r.csv that is read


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


def level_count(m):
    """The levels of blocks above the cells (level k's blocks are 2^k cells
    a side): up to one of at most LEVEL_TOP blocks a side, never to blocks
    larger than a tile's side."""
    k = 0
    while -(-m // (1 << k)) > LEVEL_TOP and (2 << k) <= TILE:
        k += 1
    return k


def cell_block(text, value):
    """A cell as the levels sum it: (flags, its r in millionths): flags 1
    when it has no value, 2 when it is NaN (or infinite); a number beyond
    -1 or 1 counts as -1 or 1."""
    if text == "":
        return 1, 0
    if value != value:
        return 2, 0
    return 0, 1000000 if value >= 1 else -1000000 if value <= -1 else int(round(value * 1e6))


def block_byte(flags, total, cells):
    """A block's byte: 0 when a cell it covers has no value, else 1 when one
    is NaN, else 2 + their mean r on 254 levels from -1 to +1, rounded half
    to even, in integers."""
    if flags & 1:
        return 0
    if flags & 2:
        return 1
    den = 2 * cells * 1000000
    q, r = divmod(253 * (total + cells * 1000000), den)
    if 2 * r > den or (2 * r == den and q % 2):
        q += 1
    return 2 + q


def levels(cells, values, order):
    """Each level's bytes, row by row: {k: (blocks a side, bytearray)}."""
    m = len(order)
    lower = [[cell_block(cells[a][b], values[a][b]) for b in order] for a in order]
    out = {}
    for k in range(1, level_count(m) + 1):
        g, side = -(-m // (1 << k)), 1 << k
        upper = []
        for u in range(g):
            rows = lower[2 * u:2 * u + 2]
            row = []
            for v in range(g):
                flags = total = 0
                for x in rows:
                    for f, t in x[2 * v:2 * v + 2]:
                        flags |= f
                        total += t
                row.append((flags, total))
            upper.append(row)
        out[k] = (g, bytearray(block_byte(f, t, min(side, m - u * side) * min(side, m - v * side))
                               for u, row in enumerate(upper) for v, (f, t) in enumerate(row)))
        lower = upper
    return out


def reason(why, count, m, limit):
    """Why the heatmap is left out, from the reader's word for it."""
    if why == "big":
        return ("r.csv holds %d recordings, more than the %d that the heatmap shows%s; it was left out "
                "(the file itself is complete)" % (count, limit, "" if limit == MATRIX_MAX else
                                                   " without its compiled reader quenlor-report-matrix"))
    if why == "count":
        return ("r.csv holds %s but the manifest has %d with a peak file; it belongs to another batch and was "
                "left out" % (plural(count, "recording"), m))
    if why == "square":
        return "r.csv is not a square table of %s; it was left out" % plural(count, "recording")
    if why == "long":
        return "r.csv is not a table of r (it has a field longer than %d bytes); it was left out" % FIELD_MAX
    if why == "memory":
        return ("r.csv holds %d recordings, more than this machine's memory can order (8 bytes a pair); "
                "it was left out (the file itself is complete)" % count)
    raise ValueError(why)


def similar(cells, values):
    """For each row: (how many r > 0, r < 0, r = 0 and r NaN or missing,
    up to ten most similar rows (r > 0, the highest first), up to ten
    least similar (r < 0, the lowest first), the first ten with r = 0
    exactly), each row as (row, r's text)."""
    out = []
    for a in range(len(cells)):
        row = cells[a]
        pos = sorted((-v, b) for b, v in enumerate(values[a]) if b != a and v == v and v > 0)
        neg = sorted((v, b) for b, v in enumerate(values[a]) if b != a and v == v and v < 0)
        zero = [b for b, v in enumerate(values[a]) if b != a and v == 0]
        nan = sum(1 for b, v in enumerate(values[a]) if b != a and v != v)
        out.append((len(pos), len(neg), len(zero), nan, [(b, row[b]) for _, b in pos[:10]],
                    [(b, row[b]) for _, b in neg[:10]], [(b, row[b]) for b in zero[:10]]))
    return out


def tile_names(m, sym):
    """The tiles of a matrix of m a side (cells or blocks): (A, B), A <= B
    when it is symmetric."""
    nt = (m + TILE - 1) // TILE
    return [(ta, tb) for ta in range(nt) for tb in range(ta if sym else 0, nt)]


def level_sides(m):
    """The blocks a side of each level, from level 1."""
    return [-(-m // (1 << k)) for k in range(1, level_count(m) + 1)]


def in_python(path, m, W):
    """(order, sym, similar lists), the tiles written, or a reason."""
    cells, why = read_matrix(path, m, MATRIX_MAX_PY)
    if cells is None:
        return reason(why[0], why[1], m, MATRIX_MAX_PY)
    values = [list(map(cell_value, row)) for row in cells]
    lists = similar(cells, values)
    order = cluster_order(values)
    sym = all(cells[a][b] == cells[b][a] for a in range(m) for b in range(a + 1, m))
    for ta, tb in tile_names(m, sym):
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
        W.put("mt-%d-%d" % (ta, tb), {"w": len(rb), "h": len(ra), "cells": pack_codes(codes), "extra": extra})
    for k, (g, data) in levels(cells, values, order).items():
        for A, B in tile_names(g, sym):
            h, w = min(TILE, g - A * TILE), min(TILE, g - B * TILE)
            part = b"".join(data[(A * TILE + u) * g + B * TILE:(A * TILE + u) * g + B * TILE + w] for u in range(h))
            W.put("lv-%d-%d-%d" % (k, A, B), {"w": w, "h": h, "levels": base64.b64encode(part).decode("ascii")})
    return order, sym, lists


def compiled(helper, path, m, W):
    """What in_python gives, from the compiled reader, which writes the
    tiles itself."""
    try:
        p = subprocess.run([helper, "--", path, str(m), str(MATRIX_MAX), W.dir, str(W.gen), str(TILE),
                            str(LEVEL_TOP)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    except OSError as e:
        raise Fail("cannot run %s: %s" % (shown(helper), e.strerror))
    if p.returncode != 0:
        raise Fail("%s failed (exit status %d)" % (shown(helper), p.returncode))
    lines = p.stdout.decode("ascii").split("\n")
    head = lines[0].split()
    if head[0] == "bad":
        return reason(head[1], int(head[2]), m, MATRIX_MAX)
    sym = head[2] == "1"
    order = [int(x) for x in lines[1].split()[1:]]
    lists = []
    for line in lines[2:2 + m]:
        counts, *parts = line[4:].split("\t")
        entries = [[(int(b), t) for b, _, t in (e.partition(":") for e in part.split())] for part in parts]
        lists.append(tuple(int(c) for c in counts.split()) + tuple(entries))
    W.written += len(tile_names(m, sym)) + sum(len(tile_names(g, sym)) for g in level_sides(m))
    return order, sym, lists


def build_matrix(path, n, mpos, name_of, W, helper=None):
    """Writes the matrix's files for the n recordings, of which those at
    mpos have a peak file (name_of(i): recording i's name); returns what the
    root says of it."""
    nochunks = {"files": []}
    if path is None:
        return dict(nochunks, reason="the batch computed no r matrix (quenlor-batch --matrix writes r.csv)")
    if not mpos:
        return dict(nochunks, reason="no recording was analysed, so r.csv holds no r")
    m = len(mpos)
    got = compiled(helper, path, m, W) if helper else in_python(path, m, W)
    if isinstance(got, str):
        return dict(nochunks, reason=got)
    order, sym, lists = got
    names = {}

    def entry(b, text):
        i = mpos[b]
        if i not in names:
            names[i] = visible(name_of(i))
        return [i + 1, names[i], text]
    files = []
    sims = {}
    per = {}
    for a, (npos, nneg, nzero, nan, most, least, neither) in enumerate(lists):
        per[mpos[a]] = {"most": [entry(*e) for e in most], "least": [entry(*e) for e in least],
                        "neither": [entry(*e) for e in neither],
                        "npos": npos, "nneg": nneg, "nzero": nzero, "nan": nan, "of": m - 1}
    for c in range((n + CHUNK - 1) // CHUNK):
        part = [per.get(i) for i in range(c * CHUNK, min(n, c * CHUNK + CHUNK))]
        if any(p is not None for p in part):
            sims[str(c)] = W.put("sim-%d" % c, part)
            files.append(sims[str(c)])
    tiles = {}
    for ta, tb in tile_names(m, sym):
        key = "mt-%d-%d.%d" % (ta, tb, W.gen)
        tiles["%d-%d" % (ta, tb)] = key
        files.append(key)
    levels_ = []
    for k, g in enumerate(level_sides(m), start=1):
        lt = {}
        for A, B in tile_names(g, sym):
            lt["%d-%d" % (A, B)] = "lv-%d-%d-%d.%d" % (k, A, B, W.gen)
            files.append(lt["%d-%d" % (A, B)])
        levels_.append({"k": k, "g": g, "tiles": lt})
    key = W.put("mx", {"n": m, "ids": [mpos[k] + 1 for k in order],
                       "names": [entry(k, None)[1] for k in order],
                       "tile": TILE, "sym": sym, "tiles": tiles, "levels": levels_})
    files.append(key)
    return {"n": m, "key": key, "sims": sims, "files": files, "reason": None}
