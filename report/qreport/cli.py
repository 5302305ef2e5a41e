"""The command line: quenlor-report [--] OUTDIR. Refuses to write over a
file or folder it did not make, removes what an interrupted run left, and
stops on Ctrl-C with one line."""
import fcntl
import os
import shutil
import signal
import sys
import tempfile
import time

from . import build, pages
from .batch import Fail
from .consts import PROG
from .text import js_data, shown

HELP = """usage: quenlor-report [--] OUTDIR
       quenlor-report --pending [--] OUTDIR

Writes OUTDIR/index.html and OUTDIR/report/ from what quenlor-batch left in
OUTDIR: a table of the recordings with thumbnails, one page per recording
and, when OUTDIR/r.csv exists, the r matrix as a heatmap. The page opens from
disk (file://) and loads nothing from elsewhere. Run again, it reads and
writes only what changed. It never writes over an index.html or a report/
that it did not make. Exit status 0 when the report was written, 1
otherwise.

--pending marks the report in OUTDIR as older than its batch, whose
manifest is about to change: its pages say so until quenlor-report runs on
OUTDIR again (quenlor-batch --report can run it before it writes the
manifest). Nothing is done when OUTDIR holds no report. See quenlor-report(1).
"""
MARKER = ".quenlor-report"


def usage():
    return "usage: %s [--pending] [--] OUTDIR" % PROG


def ours_index(path):
    """Whether OUTDIR/index.html is one quenlor-report wrote."""
    if os.path.islink(path) or not os.path.isfile(path):
        return False
    with open(path, "rb") as f:
        head = f.read(4096)
    return pages.GENERATOR.encode() in head or (b"<title>quenlor-report</title>" in head and
                                                b'src="report/data/table.js"' in head)


def report_kind(path):
    """'ours' (this layout), 'older' (an earlier layout of this program) or
    None (not made by it) for an existing OUTDIR/report."""
    if os.path.islink(path) or not os.path.isdir(path):
        return None
    if os.path.isfile(os.path.join(path, MARKER)):
        return "ours"
    if os.path.isfile(os.path.join(path, "common.js")) and os.path.isfile(os.path.join(path, "data", "table.js")):
        return "older"
    return None


def leftovers(outdir):
    """Removes the temporary folders that an interrupted run left."""
    for name in os.listdir(outdir):
        if name.startswith((".report-old-", ".report-new-")):
            p = os.path.join(outdir, name)
            if os.path.isdir(p) and not os.path.islink(p):
                shutil.rmtree(p, ignore_errors=True)


def run(outdir, assets, helpers):
    if not os.path.isdir(outdir):
        raise Fail("%s is not a directory" % shown(outdir))
    index = os.path.join(outdir, "index.html")
    dest = os.path.join(outdir, "report")
    try:
        lock = open(os.path.join(outdir, ".report-lock"), "a")
    except OSError as e:
        raise Fail("cannot write in %s: %s" % (shown(outdir), e.strerror))
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        raise Fail("another quenlor-report is writing the report in %s" % shown(outdir))
    kind = report_kind(dest) if os.path.lexists(dest) else "none"
    if kind != "ours":
        leftovers(outdir)
        return write(outdir, assets, helpers, index, dest, kind)
    # This run makes no folder of its own in OUTDIR, so a process of its
    # own looks for the leftovers of others while it works (a batch's
    # folder of a million recordings takes seconds to list). It holds the
    # lock with this one, and is stopped when this one is interrupted
    # (the next run finds what it did not remove).
    import multiprocessing
    stops = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}
    sweep = multiprocessing.get_context("fork").Process(target=sweep_leftovers, args=(outdir, stops))
    signal.pthread_sigmask(signal.SIG_BLOCK, stops)
    try:
        sweep.start()
    finally:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, stops)
    try:
        result = write(outdir, assets, helpers, index, dest, kind)
    except BaseException:
        sweep.kill()
        sweep.join()
        raise
    sweep.join()
    return result


def sweep_leftovers(outdir, stops):
    # the run that started it answers Ctrl-C and stops it
    for s in stops:
        signal.signal(s, signal.SIG_IGN)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, stops)
    try:
        leftovers(outdir)
    except OSError:
        pass  # what cannot be listed now, the next run looks for


def write(outdir, assets, helpers, index, dest, kind):
    if os.path.lexists(index) and not ours_index(index):
        raise Fail("%s was not written by quenlor-report; it is left as it is (move it, or write the "
                   "report elsewhere)" % shown(index))
    if kind is None:
        raise Fail("%s was not made by quenlor-report; it is left as it is (move it, or write the "
                   "report elsewhere)" % shown(dest))
    if kind == "ours":
        pending = os.path.join(dest, "data", "pending.js")
        build.write_atomic(pending, js_data("pending", {"started": time.time()}))
        result = build.build(outdir, dest, helpers)
        pages.install(assets, outdir)
        build.write_atomic(pending, js_data("pending", None))
        return result
    tmp = tempfile.mkdtemp(prefix=".report-new-", dir=outdir)
    try:
        rep = os.path.join(tmp, "report")
        os.makedirs(rep)
        with open(os.path.join(rep, MARKER), "w") as f:
            f.write("made by quenlor-report: this folder and ../index.html are its output\n")
        result = build.build(outdir, rep, helpers)
        build.write_atomic(os.path.join(rep, "data", "pending.js"), js_data("pending", None))
        pages.install(assets, tmp)
    except BaseException:
        # what the next run would remove, removed now (a kill -9 leaves it to that run)
        shutil.rmtree(tmp, ignore_errors=True)
        raise
    old = None
    if kind == "older":
        old = tempfile.mkdtemp(prefix=".report-old-", dir=outdir)
        os.rename(dest, os.path.join(old, "report"))
    os.rename(rep, dest)
    os.rename(os.path.join(tmp, "index.html"), index)
    os.rmdir(tmp)
    if old:
        shutil.rmtree(old, ignore_errors=True)
    return result


def mark_pending(outdir):
    """Says in the report's pending.js that an update of its batch has
    begun, when OUTDIR holds a report of this layout."""
    if not os.path.isdir(outdir):
        raise Fail("%s is not a directory" % shown(outdir))
    dest = os.path.join(outdir, "report")
    if not os.path.lexists(dest) or report_kind(dest) != "ours":
        return
    build.write_atomic(os.path.join(dest, "data", "pending.js"), js_data("pending", {"started": time.time()}))


def interrupt(signum, frame):
    raise KeyboardInterrupt


def main(argv, assets, helpers):
    args = argv[1:]
    if args and args[0] in ("--help", "-h"):
        sys.stdout.write(HELP)
        return 0
    pending = bool(args) and args[0] == "--pending"
    if pending:
        args = args[1:]
    if args and args[0] == "--":
        args = args[1:]
    elif args and args[0].startswith("-") and args[0] != "-":
        sys.stderr.write("%s: unknown option %s\n%s\n" % (PROG, shown(args[0]), usage()))
        return 1
    if len(args) != 1:
        sys.stderr.write(usage() + "\n")
        return 1
    outdir = args[0]
    for s in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, interrupt)
    try:
        if pending:
            mark_pending(outdir)
            return 0
        if assets is None:
            raise Fail("cannot find the page's files (assets/ beside the program, or share/quenlor-tools/report)")
        _, _, damaged = run(outdir, assets, helpers)
    except KeyboardInterrupt:
        index = os.path.join(outdir, "index.html")
        if os.path.isfile(index):
            sys.stderr.write("%s: interrupted; %s shows the report as it was before this run\n" % (PROG, shown(index)))
        else:
            sys.stderr.write("%s: interrupted; no report was written in %s\n" % (PROG, shown(outdir)))
        return 1
    except Fail as e:
        sys.stderr.write("%s: %s\n" % (PROG, e))
        return 1
    except OSError as e:
        sys.stderr.write("%s: %s: %s\n" % (PROG, shown(e.filename or outdir), e.strerror))
        return 1
    if damaged:
        sys.stderr.write("%s: the report is written, but %s of the batch's files %s missing (%s%s); "
                         "the report marks them\n" % (PROG, len(damaged), "is" if len(damaged) == 1 else "are",
                                                     shown(damaged[0]), ", ..." if len(damaged) > 1 else ""))
        return 1
    return 0
