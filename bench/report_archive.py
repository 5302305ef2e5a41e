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


def write_matrix(path, names):
    """r.csv of the names: three planted groups (r about 0.7 within a group,
    about 0 across), symmetric, each cell r of six decimals as tolvar prints
    it, 1.000000 on the diagonal; rows written as they are made."""
    import numpy as np
    m = len(names)
    grp = np.random.default_rng(5).integers(0, 3, m)
    # every text of six decimals from -1 to 1, by its millionths
    texts = np.array(["%f" % (k / 1e6) for k in range(-1000000, 1000001)], dtype=object)
    cols = np.arange(m, dtype=np.uint64)
    with open(path, "wb") as f:
        f.write(b"," + b",".join(names) + b"\n")
        for a in range(m):
            lo, hi = np.minimum(cols, a), np.maximum(cols, a)
            # a hash of the pair, the same from either end: noise in [-0.2, 0.2)
            h = lo * np.uint64(0x9E3779B97F4A7C15) + hi
            for shift, mul in ((30, 0xBF58476D1CE4E5B9), (27, 0x94D049BB133111EB)):
                h = (h ^ (h >> np.uint64(shift))) * np.uint64(mul)
            h = h >> np.uint64(32)
            r = h.astype(np.float64) / 2.0 ** 32 * 0.4 - 0.2 + np.where(grp == grp[a], 0.7, 0.0)
            k = np.rint(np.clip(r, -1, 1) * 1e6).astype(np.int64)
            k[a] = 1000000
            f.write(names[a] + b"," + ",".join(texts[k + 1000000]).encode() + b"\n")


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
        write_matrix(os.path.join(outdir, "r.csv"), analysed[:matrix])
    shutil.rmtree(os.path.join(outdir, "seeds"))
    shutil.rmtree(src)
    print(count)


if __name__ == "__main__":
    a = sys.argv
    main(a[1], a[2], int(a[3]), int(a[4]), int(a[5]) if len(a) > 5 else 200, int(a[6]) if len(a) > 6 else 0)
