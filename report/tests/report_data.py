"""Reads a report back for the tests, by the names the report gives its
columns: the root, the rows of any order, one recording's thumbnails, page
data and similar lists, and the r matrix's cells from its tiles."""
import base64
import json
import os
import re
import zlib


def load_data(path):
    """The object a report data file stores, read back as JSON."""
    with open(path, "rb") as f:
        text = f.read().decode("ascii")
    m = re.fullmatch(r'\(window\.QRD = window\.QRD \|\| \{\}\)\["([A-Za-z0-9.-]+)"\] = (.*);\n', text, re.S)
    assert m, "not a data file: %s" % path
    return json.loads(m.group(2))


def inflate(b64):
    return zlib.decompress(base64.b64decode(b64)).decode("ascii")


class Report:
    def __init__(self, outdir):
        self.out = outdir
        self.data = os.path.join(outdir, "report", "data")
        self.root = self.file("root")
        self.cols = self.root["cols"]

    def file(self, key):
        return load_data(os.path.join(self.data, key + ".js"))

    def directory(self, order):
        return self.file(self.root["sorts"][order])

    def rows(self, order="idx"):
        """Every row of an order, as dicts by column name."""
        out = []
        for first, count, key, off, idx in self.directory(order):
            whole = self.file(key)
            part = whole[off:off + count]
            assert len(part) == count and part[0][-1] == first and part[0][0] == idx, (order, key)
            # the keys file beside it: each row's idx and key
            assert self.file("ik" + key[2:]) == [[r[0], r[-1]] for r in whole], (order, key)
            out += [dict(zip(self.cols, r)) for r in part]
        return out

    def named(self):
        """Every data file the root names, directly or through the
        directories of the orders and the state: their keys."""
        keys = {"root"} | set(self.root["sorts"].values()) | {self.root["state"]}
        for order in self.root["sorts"]:
            keys |= {f for e in self.directory(order) for f in (e[2], "ik" + e[2][2:])}
        keys |= {e[1] for e in self.file(self.root["state"])["groups"]}
        chunks = (self.root["n"] + self.root["chunk"] - 1) // self.root["chunk"]
        keys |= {self.chunk_key(c, w) for c in range(chunks) for w in (0, 1)}
        keys |= set(self.root["matrix"]["files"])
        return keys

    def chunk_key(self, c, which):
        """The data file of chunk c: 0 its thumbnails, 1 its pages' data."""
        return "%s-%d.%s" % (("th", "rd")[which], c, self.root["chunkgen"].split(",")[c])

    def _chunk(self, idx, which):
        c = (idx - 1) // self.root["chunk"]
        return self.file(self.chunk_key(c, which))[(idx - 1) % self.root["chunk"]]

    def thumbs(self, idx):
        """Recording idx's thumbnails as a dict by part, or None."""
        t = self._chunk(idx, 0)
        return None if t is None else dict(zip(self.root["consts"]["thumbs"], t))

    def peak(self, row, part):
        """A part of a row's peak, by name."""
        return row["peak"][self.root["consts"]["peak"].index(part)]

    def page(self, idx):
        return self._chunk(idx, 1)

    def similar(self, idx):
        c = (idx - 1) // self.root["chunk"]
        key = self.root["matrix"]["sims"].get(str(c))
        return self.file(key)[(idx - 1) % self.root["chunk"]] if key else None

    def matrix(self):
        """(the matrix's description, its cells' texts in the heatmap's order)."""
        m = self.file(self.root["matrix"]["key"])
        n, T = m["n"], m["tile"]
        grid = [[None] * n for _ in range(n)]
        for name, key in m["tiles"].items():
            a, b = map(int, name.split("-"))
            t = self.file(key)
            raw = base64.b64decode(t["cells"])
            for x in range(t["h"]):
                for y in range(t["w"]):
                    o = x * t["w"] + y
                    text = t["extra"].get(str(o))
                    if text is None:
                        text = cell_text(raw[3 * o] | raw[3 * o + 1] << 8 | raw[3 * o + 2] << 16)
                    grid[a * T + x][b * T + y] = text
                    if m["sym"]:
                        grid[b * T + y][a * T + x] = text
        return m, grid


def cell_text(code):
    # a second reading of the tiles' code: 0 none, 1 NaN, 2 inf, 3 -inf,
    # 4 -0.000000, else 5 + 10^6 + r * 10^6
    if code < 5:
        return ["", "NaN", "inf", "-inf", "-0.000000"][code]
    m = code - 5 - 1000000
    return ("-" if m < 0 else "") + "%d.%06d" % (abs(m) // 1000000, abs(m) % 1000000)
