"""The table's indexes: for each order the table can be read in (SORTS),
the rows sorted by that order's key, in files of about SHARD rows that the
page loads as it needs them, and a directory of those files (first key,
count, file). An update moves only the rows that changed: each goes to the
file whose range of keys holds it, and only the files it touched are
written anew."""
import bisect
import json
import math

from .consts import PK, SHARD, STATUSES

STATUS_RANK = {s: k for k, s in enumerate(STATUSES)}


def row_key(order, row):
    """The key of a row in an order, as JSON data (the page compares keys
    as data too: numbers, strings by UTF-16 code units, lists element by
    element)."""
    if order == "idx":
        return row["idx"]
    if order == "name":
        return row["name"].lower()
    if order == "base":
        # the base name: after the last "/", which the visible form keeps
        return row["name"].rsplit("/", 1)[-1].lower()
    if order == "status":
        return STATUS_RANK[row["status"]]
    if order == "blocks":
        return -1 if row["blocks"] is None else row["blocks"]
    if order == "peak":
        # numbers (dBFS) from the lowest, then inf, then NaN, then no peak
        p = row["peak"]
        if p is None:
            return [3, 0]
        d = p[PK["dbfs"]]
        return [1, 0] if d == "inf" else [2, 0] if d == "NaN" else [0, d]
    if order == "sigmf":
        return " ".join("%s=%s" % (k, v) for k, v in row["sigmf"] or []).lower()
    raise KeyError(order)


def py_key(key, idx):
    """A key as Python compares it, as the page does: strings by UTF-16 code
    units; ties in the order of the batch."""
    if isinstance(key, str):
        return (key.encode("utf-16-be"), idx)
    if isinstance(key, list):
        return (tuple(key), idx)
    return (key, idx)


def _cut(rows):
    """Rows sorted as one run, cut into files of SHARD rows (the last of
    up to twice that)."""
    if len(rows) <= 2 * SHARD:
        return [rows] if rows else []
    parts = [rows[k:k + SHARD] for k in range(0, len(rows), SHARD)]
    if len(parts) > 1 and len(parts[-1]) < SHARD // 2:
        parts[-2] += parts.pop()
    return parts


def update(directory, load, removes, inserts):
    """One order's index after a change. directory: [[first key, count,
    file id], ...] of the index as it is (empty for a new one); load(file
    id) gives that file's rows. removes: (key, idx) of rows to take out;
    inserts: rows (with their "key") to put in. Returns the new directory
    as [first key, count, file id or None for a new file] and {position in
    it: rows} of the files to write."""
    firsts = [py_key(e[0], _first_idx(e)) for e in directory]
    groups = {}

    def slot(pk):
        return max(0, bisect.bisect_right(firsts, pk) - 1)

    for key, idx in removes:
        groups.setdefault(slot(py_key(key, idx)), ([], []))[0].append(py_key(key, idx))
    for row in inserts:
        groups.setdefault(slot(py_key(row["key"], row["idx"])) if directory else 0, ([], []))[1].append(row)
    new_dir = []
    writes = {}
    for s in range(max(len(directory), 1 if groups else 0)):
        if s not in groups:
            new_dir.append(directory[s])
            continue
        gone, add = groups[s]
        rows = load(directory[s][2]) if s < len(directory) else []
        gone = set(gone)
        rows = [r for r in rows if py_key(r["key"], r["idx"]) not in gone]
        rows += add
        rows.sort(key=lambda r: py_key(r["key"], r["idx"]))
        for part in _cut(rows):
            writes[len(new_dir)] = part
            new_dir.append([part[0]["key"], len(part), None, part[0]["idx"]])
    return new_dir, writes


def _first_idx(entry):
    return entry[3]


def dumps_key(k):
    return json.dumps(k, allow_nan=False)


def finite(x):
    return x == x and abs(x) != math.inf
