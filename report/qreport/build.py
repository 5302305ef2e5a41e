"""Writes OUTDIR/report/ from the batch's files, or updates it in place.

Every data file's name carries the run that wrote it (its generation), so
a run writes only new names, and the one file that names them all,
report/data/root.js, is replaced last by rename: an interrupted run leaves
the previous report whole, and the next run removes what the interrupted
one left. Only the recordings whose manifest line changed are read again;
only the files that hold them are written."""
import json
import os
import re
import time

from . import index as ix
from .batch import read_manifest, scan_specgrams
from .consts import CHUNK, COLUMNS, FORMAT, SORTS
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


def summary(rows, found):
    counts = {"analysed": 0, "warning": 0, "failed": 0, "notrun": 0}
    for st in rows:
        counts[st] += 1
    n = len(rows)
    line = "%s, %d analysed, %d with warnings, %d failed" % (
        plural(n, "recording"), counts["analysed"] + counts["warning"], counts["warning"], counts["failed"])
    if counts["notrun"]:
        line += ", interrupted, %d not run" % counts["notrun"]
    if found:
        line += " (%d of the warnings found by the report: SigMF, NaN spectra or missing files)" % found
    return line


def load_old(datadir):
    """The previous report's root, or None when there is none of this
    format."""
    root = read_data(os.path.join(datadir, "root.js"))
    if not isinstance(root, dict) or root.get("format") != FORMAT:
        return None
    return root


def build(outdir, repdir, helpers, clock=time.time):
    """Makes or updates repdir (OUTDIR/report) from OUTDIR's batch, with the
    compiled helpers named in helpers ("scan", "matrix": a path or None); returns
    (the summary line, the number of recordings read again, damaged file
    names)."""
    recs, mtime = read_manifest(outdir)
    datadir = os.path.join(repdir, "data")
    os.makedirs(datadir, exist_ok=True)
    old = load_old(datadir)
    gen = old["gen"] + 1 if old else 1
    W = Writer(datadir, gen)
    n = len(recs)
    ob = os.fsencode(outdir)

    old_fp = []
    old_state = None
    if old:
        old_state = read_data(os.path.join(datadir, old["state"] + ".js"))
        if not isinstance(old_state, dict) or "chunks" not in old_state:
            old = old_state = None
        else:
            old_fp = old_state["fp"]
    changed = [i for i in range(n) if i >= len(old_fp) or old_fp[i] != recs[i]["fp"]]
    removed = list(range(n, len(old_fp)))

    # Read the recordings that changed, and write the data files of the
    # chunks of CHUNK recordings that hold them: on every CPU this process
    # may use, a job of a few chunks each.
    chunks = dict(old_state["chunks"]) if old else {}
    nchunks = (n + CHUNK - 1) // CHUNK
    touched = sorted({i // CHUNK for i in changed} | {i // CHUNK for i in removed if i // CHUNK < nchunks})
    per = {}
    for i in changed:
        per.setdefault(i // CHUNK, []).append((i, recs[i]))
    jobs = []
    for k in range(0, len(touched), JOB):
        jobs.append([(c, per.get(c, []), chunks.get(str(c)), min(n, c * CHUNK + CHUNK)) for c in touched[k:k + JOB]])
    new_rows = {}
    damaged = []
    for done in run_jobs(jobs, (ob, datadir, gen, helpers["scan"])):
        for c, keys, rows, bad in done:
            chunks[str(c)] = keys
            new_rows.update(rows)
            damaged += bad
            W.written += 2
    damaged.sort()
    for c in [c for c in chunks if int(c) >= nchunks]:
        del chunks[c]
    # The recordings' statuses as they are now, for the summary and the matrix.
    statuses = list(old_state["status"][:n]) if old else []
    statuses += [None] * (n - len(statuses))
    found = list(old_state["found"][:n]) if old else []
    found += [0] * (n - len(found))
    for i in changed:
        statuses[i] = new_rows[i]["status"]
        found[i] = 1 if new_rows[i]["status"] == "warning" and recs[i]["status"] == "analysed" else 0

    # The indexes.
    dirs = {}
    old_rows = {}
    if old:
        # the previous rows of what changed or went, from the index in batch order
        want = [i for i in changed if i < len(old_fp)] + removed
        d0 = read_data(os.path.join(datadir, old["sorts"]["idx"] + ".js")) or []
        firsts = [e[3] for e in d0]
        import bisect
        cache = {}
        for i in want:
            s = bisect.bisect_right(firsts, i + 1) - 1
            if s not in cache:
                cache[s] = {a[0]: a for a in (read_data(os.path.join(datadir, d0[s][2] + ".js")) or [])}
            old_rows[i] = cache[s].get(i + 1)
    for order in SORTS:
        directory = read_data(os.path.join(datadir, old["sorts"][order] + ".js")) if old else []
        removes = [(ix.row_key(order, to_dict(a)), a[0]) for a in old_rows.values() if a is not None]
        inserts = [dict(row, key=ix.row_key(order, row)) for row in new_rows.values()]

        def load(stem):
            return [to_dict(a) for a in read_data(os.path.join(datadir, stem + ".js"))]
        new_dir, writes = ix.update(directory or [], load, removes, inserts)
        for pos, rows in writes.items():
            new_dir[pos][2] = W.put("ix-%s-%d" % (order, pos), [to_array(r, r["key"]) for r in rows])
        dirs[order] = W.put("dir-%s" % order, new_dir)

    # The r matrix, made again when r.csv or the recordings with a peak file changed.
    mpos = [i for i in range(n) if recs[i]["status"] in ("analysed", "warning")]
    rpath = os.path.join(outdir, "r.csv")
    try:
        st = os.stat(rpath)
        rstamp = "%d:%d" % (st.st_size, st.st_mtime_ns)
    except OSError:
        rstamp = None
    names_fp = [recs[i]["fp"] for i in mpos]
    mkey = [rstamp, names_fp]
    if old and old_state.get("mkey") == mkey:
        matrix = old["matrix"]
    else:
        matrix = build_matrix(rpath if rstamp else None, recs, mpos, W, helpers["matrix"])

    made = clock()
    state = W.put("state", {"fp": [r["fp"] for r in recs], "status": statuses, "found": found,
                            "mkey": mkey, "chunks": {c: chunks[c] for c in sorted(chunks, key=int)}})
    root = {"format": FORMAT, "gen": gen, "n": n, "cols": list(COLUMNS), "sorts": dirs, "chunk": CHUNK,
            "chunkgen": ",".join(chunks[str(c)][0].rsplit(".", 1)[1] for c in range(nchunks)),
            "state": state, "matrix": matrix,
            "summary": summary(statuses, sum(found)), "outdir": shown(os.path.abspath(outdir)),
            "made": made, "manifest": mtime, "read": len(changed)}
    from .pages import constants
    root["consts"] = constants()
    write_atomic(os.path.join(datadir, "root.js"), js_data("root", root))
    collect(datadir, root, chunks)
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


def referenced(root, chunks):
    keys = set(root["sorts"].values()) | {root["state"]}
    for th, rd in chunks.values():
        keys.add(th)
        keys.add(rd)
    keys |= set(root["matrix"].get("files", []))
    return keys


def collect(datadir, root, chunks):
    """Removes the data files that the root does not name: earlier
    generations, and whatever an interrupted run left."""
    keep = referenced(root, chunks)
    for stem in list(keep):
        if stem.startswith("dir-"):
            for e in read_data(os.path.join(datadir, stem + ".js")) or []:
                keep.add(e[2])
    for f in os.listdir(datadir):
        if f in ("root.js", "pending.js"):
            continue
        if f.endswith(".js") and f[:-3] in keep:
            continue
        try:
            os.remove(os.path.join(datadir, f))
        except OSError:
            pass
