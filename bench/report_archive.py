"""Makes a large quenlor-batch output directory for bench/report.sh: runs the
real tools on a few distinct recordings (report/tests/report_fixture.py), then
copies their outputs under COUNT base names with a manifest of COUNT rows
(one in 20 with a warning, one in 50 failed), as a batch of COUNT
recordings would leave them. With MATRIX > 0, r.csv holds the first MATRIX
analysed recordings: three planted groups whose r is high within a group.
Usage: report_archive.py BUILDDIR OUTDIR COUNT MATRIX"""
import os
import random
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "report", "tests"))
import report_fixture as F  # noqa: E402


def main(build, outdir, count, matrix):
    seeds = os.path.join(outdir, "seeds")
    os.makedirs(seeds)
    recs = []
    for k in range(12):
        p = os.path.join(seeds, "seed%d.r1" % k)
        rng = random.Random(k)
        F.tone(p, [rng.randrange(256) for _ in range(100)], noise=0.05, seed=k)
        recs.append(p)
    short = os.path.join(seeds, "short.r1")
    F.tone(short, [3, 4, 5])
    empty = os.path.join(seeds, "empty.r1")
    open(empty, "wb").close()
    rows = F.build(os.path.join(outdir, "seedout"), build, recs + [short, empty], matrix=False)
    src = os.path.join(outdir, "seedout")
    lines = [b"quenlor-batch manifest 1\n"]
    analysed = []
    for i in range(count):
        kind = 13 if i % 50 == 49 else 12 if i % 20 == 19 else i % 12
        st, base, _, msg = rows[kind]
        nb = b"rec%05d-%s" % (i, base)
        for suf in (b".peaks", b".listing", b".log", b".specgram"):
            f = os.path.join(os.fsencode(src), base + suf)
            if os.path.exists(f):
                shutil.copyfile(f, os.path.join(os.fsencode(outdir), nb + suf))
        name = b"archive/2026/" + nb
        lines.append(b"\t".join([st.encode(), F.esc(nb), F.esc(name), F.esc(msg), b"1"]) + b"\n")
        if st in ("analysed", "warning"):
            analysed.append(nb)
    with open(os.path.join(outdir, "manifest"), "wb") as f:
        f.write(b"".join(lines))
    if matrix:
        if len(analysed) != matrix:
            raise SystemExit("COUNT gives %d analysed recordings, not MATRIX=%d" % (len(analysed), matrix))
        rng = random.Random(5)
        grp = [rng.randrange(3) for _ in analysed]
        out = [b"," + b",".join(analysed) + b"\n"]
        for a in range(matrix):
            cells = []
            for b in range(matrix):
                if a == b:
                    cells.append(b"1.000000")
                else:
                    lo, hi = (a, b) if a < b else (b, a)
                    r = random.Random(lo * 7919 + hi).uniform(-0.2, 0.2) + (0.7 if grp[a] == grp[b] else 0)
                    cells.append(b"%f" % r)
            out.append(analysed[a] + b"," + b",".join(cells) + b"\n")
        with open(os.path.join(outdir, "r.csv"), "wb") as f:
            f.write(b"".join(out))
    shutil.rmtree(seeds)
    shutil.rmtree(src)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
