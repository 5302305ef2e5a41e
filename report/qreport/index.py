"""The table's indexes: for each order the table can be read in (SORTS),
the rows sorted by that order's key. The rows lie in files the page loads
as it needs them, and a directory lists the order as slices of those files:
[first key, count, file, offset, first idx]. A file, once written, is
never written again: an update puts the rows it adds, sorted, in files of
its own and cuts the slices where they go in, and takes a row out by
cutting its slice around it. Only when the directory has come to hold
more than COMPACT slices for each SHARD rows are the most cut stretches
(consecutive slices of at most SHARD rows together) written again, each as
one file, until it holds half as many: so an update writes files in
proportion to the rows it moves, wherever in the order they go (each row
moved adds at most two slices, and a stretch written again takes away all
but one of its slices), and the directory stays in proportion to the
rows.

Beside each index file ix-ORDER-K.GEN lies its keys, ik-ORDER-K.GEN (each
row's [idx, key], a tenth of its size), which the page never loads: an
update finds where its rows go, and cuts the slices, from the keys alone,
and reads whole index files only to write them again."""
import bisect

from .consts import PK, SHARD, STATUSES

STATUS_RANK = {s: k for k, s in enumerate(STATUSES)}
COMPACT = 8  # slices a directory may hold for each SHARD rows before some are written again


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


def sort_key(row):
    """A row's place in its order (a row is a list: its idx first, its key
    last)."""
    return py_key(row[-1], row[0])


def _cut(rows):
    """Rows sorted as one run, cut into files of SHARD rows (the last of
    up to twice that)."""
    if len(rows) <= 2 * SHARD:
        return [rows] if rows else []
    parts = [rows[k:k + SHARD] for k in range(0, len(rows), SHARD)]
    if len(parts) > 1 and len(parts[-1]) < SHARD // 2:
        parts[-2] += parts.pop()
    return parts


def keys_name(f):
    """The name of the keys of index file f."""
    return "ik" + f[2:]


def key_rows(rows):
    """The keys file of rows: each row's [idx, key], which sort_key takes
    as it takes the row."""
    return [[r[0], r[-1]] for r in rows]


def update(directory, load, removes, inserts, put):
    """One order's directory after a change (or made: directory []).
    load(file) gives a data file's content (None when it is missing);
    removes: (key, idx) of rows to take out; inserts: rows to put in (lists,
    idx first, key last); put(rows) writes a new index file of sorted rows
    and its keys file and gives the index file's name. Returns the new
    directory."""
    files, keys = {}, {}

    def rows_of(f):
        if f not in files:
            files[f] = load(f)
        return files[f]

    def keys_of(f):
        if f not in keys:
            k = load(keys_name(f))
            keys[f] = k if k is not None else key_rows(rows_of(f))
        return keys[f]

    def write(rows):
        f = put(rows)
        files[f] = rows
        keys[f] = key_rows(rows)
        return f
    firsts = [py_key(e[0], e[4]) for e in directory]

    def where(pk):
        """(slice, place in it) of a row's key: before the first row of
        the slice that is not below it (the keys of the few rows the
        search visits only are made)."""
        s = max(0, bisect.bisect_right(firsts, pk) - 1)
        e = directory[s]
        return s, bisect.bisect_left(keys_of(e[2]), pk, e[3], e[3] + e[1], key=sort_key) - e[3]
    # what happens in each slice: (place, 0, inserted run) or (place, 1, None)
    events = {}
    for key, idx in removes:
        pk = py_key(key, idx)
        if not directory:
            continue
        s, p = where(pk)
        e = directory[s]
        if p < e[1] and sort_key(keys_of(e[2])[e[3] + p]) == pk:
            events.setdefault(s, []).append((p, 1, None))
    runs = []
    for part in _cut(sorted(inserts, key=sort_key)):
        f = write(part)
        for j, row in enumerate(part):
            s, p = where(sort_key(row)) if directory else (0, 0)
            if runs and runs[-1][0] == s and runs[-1][1] == p and runs[-1][2] == f:
                runs[-1][4] += 1
            else:
                runs.append([s, p, f, j, 1])
    for s, p, f, off, count in runs:
        events.setdefault(s, []).append((p, 0, (f, off, count)))
    out = []

    def piece(f, off, count):
        row = keys_of(f)[off]
        out.append([row[-1], count, f, off, row[0]])
    for s in range(max(len(directory), 1 if events else 0)):
        if s not in events:
            out.append(directory[s])
            continue
        f0, off0, count0 = (directory[s][2], directory[s][3], directory[s][1]) if s < len(directory) else (None, 0, 0)
        cur = 0
        for p, kind, run in sorted(events[s], key=lambda ev: (ev[0], ev[1])):
            if p > cur:
                piece(f0, off0 + cur, p - cur)
                cur = p
            if kind == 0:
                piece(*run)
            else:
                cur = p + 1
        if cur < count0:
            piece(f0, off0 + cur, count0 - cur)
    return _compact(out, rows_of, write)


def _compact(entries, rows_of, write):
    """The directory, with the stretches of consecutive slices (at most
    SHARD rows together) that hold the most slices written again as one
    file each, when it holds more than COMPACT slices for each SHARD rows,
    until it holds at most half that."""
    rows = sum(e[1] for e in entries)
    limit = COMPACT * (rows // SHARD + 1)
    if len(entries) <= limit:
        return entries
    stretches, total = [[]], 0
    for e in entries:
        if stretches[-1] and total + e[1] > SHARD:
            stretches.append([])
            total = 0
        stretches[-1].append(e)
        total += e[1]
    # the stretches of most slices first; of as many, the earlier
    excess = len(entries) - limit // 2
    redo = set()
    for k in sorted(range(len(stretches)), key=lambda k: (-len(stretches[k]), k)):
        if excess <= 0 or len(stretches[k]) < 2:
            break
        redo.add(k)
        excess -= len(stretches[k]) - 1
    out = []
    for k, group in enumerate(stretches):
        if k not in redo:
            out.extend(group)
            continue
        part = [r for e in group for r in rows_of(e[2])[e[3]:e[3] + e[1]]]
        out.append([part[0][-1], len(part), write(part), 0, part[0][0]])
    return out
