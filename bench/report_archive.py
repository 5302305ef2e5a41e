"""Makes a large quenlor-batch output directory for bench/report.sh: runs the
real tools on SEEDS distinct recordings (report/tests/report_fixture.py:
tones that move, with noise; one in 20 short, so quenlor warns; one in 50
empty, so it fails), then gives their outputs COUNT base names by hard links
(a million batch outputs of 125 KB would not fit on the disk) with a manifest
of COUNT rows, as a batch of COUNT recordings would leave them. With
MATRIX > 0 (COUNT is then ignored), the manifest has as many rows as give
MATRIX analysed recordings, and r.csv holds them: three planted groups whose
r is high within a group. With ADD > 0, OUTDIR/manifest.more
holds ADD more rows after the COUNT, for an update.
Usage: report_archive.py BUILDDIR OUTDIR COUNT MATRIX [SEEDS [ADD]]"""
import os
import random
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "report", "tests"))
import report_fixture as F  # noqa: E402


def seeds(build, outdir, count):
    d = os.path.join(outdir, "seeds")
    os.makedirs(d)
    recs = []
    for k in range(count):
        p = os.path.join(d, "seed%03d.r1" % k)
        rng = random.Random(k)
        if k % 50 == 49:
            open(p, "wb").close()
        else:
            n = 3 if k % 20 == 19 else 100
            start, step = rng.randrange(256), rng.choice((1, 2, 3, 5, 7, -1, -3))
            F.tone(p, [(start + b * step) % 256 for b in range(n)], amp=rng.uniform(0.05, 2.0),
                   noise=rng.uniform(0.001, 0.05), seed=k)
        recs.append(p)
    rows = F.build(os.path.join(outdir, "seedout"), build, recs, matrix=False)
    return rows, os.path.join(os.fsencode(outdir), b"seedout")


def main(build, outdir, count, matrix, nseeds=200, add=0):
    rows, src = seeds(build, outdir, nseeds)
    ob = os.fsencode(outdir)
    analysed = []

    def line(i):
        st, base, _, msg = rows[i % len(rows)]
        nb = b"rec%07d-%s" % (i, base)
        for suf in (b".peaks", b".listing", b".log", b".specgram"):
            f = os.path.join(src, base + suf)
            if os.path.exists(f):
                os.link(f, os.path.join(ob, nb + suf))
        if st in ("analysed", "warning"):
            analysed.append(nb)
        return b"\t".join([st.encode(), F.esc(nb), F.esc(b"archive/%d/" % (2020 + i % 7) + nb), F.esc(msg),
                           b"bench"]) + b"\n"
    with open(os.path.join(outdir, "manifest"), "wb") as f:
        f.write(b"quenlor-batch manifest 1\n")
        i = 0
        # COUNT rows; with a matrix, as many as give MATRIX analysed
        while (i < count) if not matrix else (len(analysed) < matrix):
            f.write(line(i))
            i += 1
        count = i
    if add:
        with open(os.path.join(outdir, "manifest.more"), "wb") as f:
            for i in range(count, count + add):
                f.write(line(i))
    if matrix:
        names = analysed[:matrix]
        rng = random.Random(5)
        grp = [rng.randrange(3) for _ in names]
        out = [b"," + b",".join(names) + b"\n"]
        for a in range(matrix):
            cells = []
            for b in range(matrix):
                if a == b:
                    cells.append(b"1.000000")
                else:
                    lo, hi = (a, b) if a < b else (b, a)
                    r = random.Random(lo * 7919 + hi).uniform(-0.2, 0.2) + (0.7 if grp[a] == grp[b] else 0)
                    cells.append(b"%f" % r)
            out.append(names[a] + b"," + b",".join(cells) + b"\n")
        with open(os.path.join(outdir, "r.csv"), "wb") as f:
            f.write(b"".join(out))
    shutil.rmtree(os.path.join(outdir, "seeds"))
    shutil.rmtree(src)
    print(count)


if __name__ == "__main__":
    a = sys.argv
    main(a[1], a[2], int(a[3]), int(a[4]), int(a[5]) if len(a) > 5 else 200, int(a[6]) if len(a) > 6 else 0)
