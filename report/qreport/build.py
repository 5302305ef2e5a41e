"""Writes OUTDIR/report/ from the batch's files, or updates it in place.

Every data file's name carries the run that wrote it (its generation), so
a run writes only new names, and the one file that names them all,
report/data/root.js, is replaced last by rename: an interrupted run leaves
the previous report whole, and the next run removes what the interrupted
one left. Only the recordings whose manifest line changed are read again;
only the files that hold them are written."""
import bisect
import itertools
import json
import os
import re
import time

from . import index as ix
from . import state as S
from .batch import scan_specgrams
from .consts import CHUNK, COLUMNS, FORMAT, SORTS, STATUSES
from .matrix import build_matrix
from .recording import build as build_recording
from .text import js_data, plural, shown

DATA_RE = re.compile(r"^\(window\.QRD = window\.QRD \|\| \{\}\)\[(\"[^\"]*\")\] = (.*);\n$", re.S)


def read_data(path):
    """The object a data file stores, or None."""
    try:
        with open(path, "rb") as f:
            text = f.read().decode("ascii")
    except (OSError, UnicodeDecodeError):
        return None
    m = DATA_RE.match(text)
    if not m:
        return None
    return json.loads(m.group(2))


def write_atomic(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    os.rename(tmp, path)


class Writer:
    """Writes data files of one generation into report/data/."""

    def __init__(self, datadir, gen):
        self.dir = datadir
        self.gen = gen
        self.written = 0

    def put(self, stem, obj):
        """Writes data/STEM.GEN.js, its key STEM.GEN; returns that key."""
        key = "%s.%d" % (stem, self.gen)
        with open(os.path.join(self.dir, key + ".js"), "w", encoding="ascii", newline="\n") as f:
            f.write(js_data(key, obj))
        self.written += 1
        return key


def to_array(row, key):
    return [row[c] for c in COLUMNS[:-1]] + [key]


def to_dict(arr):
    return dict(zip(COLUMNS, arr))


def summary(counts, found):
    """The summary line from the count of each shown status (STATUSES)."""
    counts = dict(zip(STATUSES, counts))
    n = sum(counts.values())
    line = "%s, %d analysed, %d with warnings, %d failed" % (
        plural(n, "recording"), counts["analysed"] + counts["warning"], counts["warning"], counts["failed"])
    if counts["notrun"]:
        line += ", interrupted, %d not run" % counts["notrun"]
    if found:
        line += " (%d of the warnings found by the report: SigMF, NaN spectra or missing files)" % found
    return line


def load_old(datadir):
    """The previous report's root and state, or (None, None) when there is
    none of this format."""
    root = read_data(os.path.join(datadir, "root.js"))
    if not isinstance(root, dict) or root.get("format") != FORMAT:
        return None, None
    st = read_data(os.path.join(datadir, root["state"] + ".js"))
    if not isinstance(st, dict) or "groups" not in st:
        return None, None
    return root, st


def build(outdir, repdir, helpers, clock=time.time):
    """Makes or updates repdir (OUTDIR/report) from OUTDIR's batch, with the
    compiled helpers named in helpers ("scan", "matrix": a path or None); returns
    (the summary line, the number of recordings read again, damaged file
    names)."""
    lines, mtime = S.read_lines(outdir)
    datadir = os.path.join(repdir, "data")
    os.makedirs(datadir, exist_ok=True)
    old, old_state = load_old(datadir)
    gen = old["gen"] + 1 if old else 1
    W = Writer(datadir, gen)
    n = len(lines)
    old_n = old["n"] if old else 0
    ob = os.fsencode(outdir)
    old_groups = old_state["groups"] if old else []

    def group_file(g):
        e = old_groups[g] if g < len(old_groups) else None
        return read_data(os.path.join(datadir, e[1] + ".js")) if e else None

    # The groups of manifest lines that differ from the report's, and in
    # them the lines that changed.
    ngroups = (n + S.GROUP - 1) // S.GROUP
    groups = []
    recs = {}         # line: its recording, for the lines of the groups that differ
    changed = []
    kept = {}         # group: its previous file's data
    for g in range(ngroups):
        dg = S.digest(lines, g)
        if g < len(old_groups) and old_groups[g][0] == dg:
            groups.append(old_groups[g])
            continue
        groups.append(None)
        part = S.parse_group(outdir, lines, g)
        recs.update(part)
        prev = group_file(g)
        kept[g] = prev
        fps = prev["fp"] if prev else []
        g0 = g * S.GROUP
        changed += [i for i in sorted(part) if i >= old_n or i - g0 >= len(fps) or fps[i - g0] != part[i]["fp"]]
        groups[g] = dg
    removed = list(range(n, old_n))

    # Read the recordings that changed, and write the data files of the
    # chunks of CHUNK recordings that hold them: on every CPU this process
    # may use, a job of a few chunks each.
    nchunks = (n + CHUNK - 1) // CHUNK
    chunkgen = old["chunkgen"].split(",") if old and old["chunkgen"] else []
    chunkgen = (chunkgen + [None] * nchunks)[:nchunks]
    touched = sorted({i // CHUNK for i in changed} | {i // CHUNK for i in removed if i // CHUNK < nchunks})
    per = {}
    for i in changed:
        per.setdefault(i // CHUNK, []).append((i, recs[i]))

    def chunk_keys(c):
        return None if chunkgen[c] is None else ["th-%d.%s" % (c, chunkgen[c]), "rd-%d.%s" % (c, chunkgen[c])]
    jobs = []
    for k in range(0, len(touched), JOB):
        jobs.append([(c, per.get(c, []), chunk_keys(c), min(n, c * CHUNK + CHUNK)) for c in touched[k:k + JOB]])
    new_rows = {}
    damaged = []
    for done in run_jobs(jobs, (ob, datadir, gen, helpers["scan"])):
        for c, _, rows, bad in done:
            chunkgen[c] = str(gen)
            new_rows.update(rows)
            damaged += bad
            W.written += 2
    damaged.sort()

    # The state of the groups that differ: their lines' fingerprints, shown
    # statuses and the warnings the report found.
    for g in range(ngroups):
        if not isinstance(groups[g], str):
            continue
        g0, g1 = g * S.GROUP, min(n, (g + 1) * S.GROUP)
        prev = kept.get(g)
        status, found = [], []
        for i in range(g0, g1):
            if i in new_rows:
                status.append(new_rows[i]["status"])
                found.append(1 if new_rows[i]["status"] == "warning" and recs[i]["status"] == "analysed" else 0)
            else:
                status.append(prev["status"][i - g0])
                found.append(prev["found"][i - g0])
        key = W.put("sg-%d" % g, {"fp": [recs[i]["fp"] for i in range(g0, g1)], "status": status, "found": found})
        e = S.entry(key, status, found, [recs[i] for i in range(g0, g1)])
        e[0] = groups[g]
        groups[g] = e

    # The indexes: the rows of the recordings that changed or went, as the
    # index in batch order has them, out; the new rows in.
    dirs = dict(old["sorts"]) if old else {}
    old_rows = {}
    if old:
        want = [i for i in changed if i < old_n] + removed
        d0 = read_data(os.path.join(datadir, old["sorts"]["idx"] + ".js")) or []
        firsts = [e[0] for e in d0]
        cache = {}
        for i in want:
            s = bisect.bisect_right(firsts, i + 1) - 1
            if s < 0:
                continue
            f = d0[s][2]
            if f not in cache:
                cache[f] = read_data(os.path.join(datadir, f + ".js")) or []
            rows = cache[f][d0[s][3]:d0[s][3] + d0[s][1]]
            row = rows[i + 1 - firsts[s]] if 0 <= i + 1 - firsts[s] < len(rows) else None
            old_rows[i] = row if row is not None and row[0] == i + 1 else None
    for order in SORTS:
        removes = [(ix.row_key(order, to_dict(a)), a[0]) for a in old_rows.values() if a is not None]
        inserts = [to_array(row, ix.row_key(order, row)) for row in new_rows.values()]
        if old and not removes and not inserts:
            continue
        directory = read_data(os.path.join(datadir, old["sorts"][order] + ".js")) if old else []
        made = itertools.count()

        def put(rows, order=order, made=made):
            k = next(made)
            W.put("ik-%s-%d" % (order, k), ix.key_rows(rows))
            return W.put("ix-%s-%d" % (order, k), rows)

        def load(f):
            return read_data(os.path.join(datadir, f + ".js"))
        dirs[order] = W.put("dir-%s" % order, ix.update(directory or [], load, removes, inserts, put))

    # The r matrix, made again when r.csv or the recordings with a peak file changed.
    rpath = os.path.join(outdir, "r.csv")
    try:
        st = os.stat(rpath)
        rstamp = "%d:%d" % (st.st_size, st.st_mtime_ns)
    except OSError:
        rstamp = None
    mkey = [rstamp, S.matrix_digest(groups)]
    if old and old_state.get("mkey") == mkey:
        matrix = old["matrix"]
    else:
        mpos = [i for i in range(n) if lines[i].split(b"\t", 1)[0] in (b"analysed", b"warning")] if rstamp else []

        def name_of(i):
            return recs[i]["name"] if i in recs else S.parse_line(lines[i], i + 2, os.path.join(outdir, "manifest"))["name"]
        matrix = build_matrix(rpath if rstamp else None, n, mpos, name_of, W, helpers["matrix"])

    made = clock()
    state = W.put("state", {"groups": groups, "mkey": mkey})
    counts = [sum(e[2][k] for e in groups) for k in range(len(STATUSES))]
    found = sum(e[3] for e in groups)
    root = {"format": FORMAT, "gen": gen, "n": n, "cols": list(COLUMNS), "sorts": dirs, "chunk": CHUNK,
            "chunkgen": ",".join(chunkgen), "state": state, "matrix": matrix,
            "summary": summary(counts, found), "outdir": shown(os.path.abspath(outdir)),
            "made": made, "manifest": mtime, "read": len(changed)}
    from .pages import constants
    root["consts"] = constants()
    write_atomic(os.path.join(datadir, "root.js"), js_data("root", root))
    collect(datadir, root)
    return root["summary"], len(changed), damaged


JOB = 8  # chunks a job


def run_jobs(jobs, common):
    """The results of read_chunks for each job, in parallel on the CPUs of
    this process's affinity set when there is more than a job or two."""
    if len(jobs) <= 2:
        for job in jobs:
            yield read_chunks(common, job)
        return
    import multiprocessing
    import signal
    cpus = len(os.sched_getaffinity(0))

    def quiet():
        # the parent alone answers Ctrl-C and stops the workers
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        for s in (signal.SIGTERM, signal.SIGHUP):
            signal.signal(s, signal.SIG_DFL)
    ctx = multiprocessing.get_context("fork")
    with ctx.Pool(min(cpus, len(jobs)), initializer=quiet) as pool:
        for result in pool.imap_unordered(_job, [(common, job) for job in jobs]):
            yield result


def _job(args):
    return read_chunks(*args)


def read_chunks(common, job):
    """Reads the changed recordings of some chunks and writes each chunk's
    thumbnails and page data (the others of a chunk from its previous
    files): [(chunk, [thumbnails key, page data key], {i: row}, damaged)]."""
    ob, datadir, gen, scanner = common
    W = Writer(datadir, gen)
    paths = [os.path.join(ob, r["base"] + b".specgram") for _, items, _, _ in job for _, r in items
             if r["status"] in ("analysed", "warning")]
    scanned = scan_specgrams(scanner, paths)
    out = []
    for c, items, old_keys, end in job:
        new = {}
        rows = {}
        bad = []
        for i, r in items:
            row, th, page, dmg = build_recording(ob, r, i, scanned)
            new[i] = (th, page)
            rows[i] = row
            if dmg:
                bad.append(dmg)
        th_old = rd_old = None
        if old_keys:
            th_old = read_data(os.path.join(datadir, old_keys[0] + ".js"))
            rd_old = read_data(os.path.join(datadir, old_keys[1] + ".js"))
        ths, rds = [], []
        for i in range(c * CHUNK, end):
            if i in new:
                ths.append(new[i][0])
                rds.append(new[i][1])
            else:
                ths.append(th_old[i - c * CHUNK])
                rds.append(rd_old[i - c * CHUNK])
        out.append((c, [W.put("th-%d" % c, ths), W.put("rd-%d" % c, rds)], rows, bad))
    return out


def referenced(datadir, root):
    """The data files the root names, directly or through the directories
    and the state."""
    keys = set(root["sorts"].values()) | {root["state"]}
    for stem in root["sorts"].values():
        for e in read_data(os.path.join(datadir, stem + ".js")) or []:
            keys |= {e[2], ix.keys_name(e[2])}
    st = read_data(os.path.join(datadir, root["state"] + ".js")) or {"groups": []}
    keys |= {e[1] for e in st["groups"]}
    for c, g in enumerate(root["chunkgen"].split(",") if root["chunkgen"] else []):
        keys |= {"th-%d.%s" % (c, g), "rd-%d.%s" % (c, g)}
    keys |= set(root["matrix"].get("files", []))
    return keys


def collect(datadir, root):
    """Removes the data files that the root does not name: earlier
    generations, and whatever an interrupted run left."""
    keep = referenced(datadir, root)
    for f in os.listdir(datadir):
        if f in ("root.js", "pending.js"):
            continue
        if f.endswith(".js") and f[:-3] in keep:
            continue
        try:
            os.remove(os.path.join(datadir, f))
        except OSError:
            pass
