"""What a report was made from, kept so that the next run reads again only
what changed: the manifest in groups of GROUP lines, each group's digest
(the bytes of its lines), and for each group a file of its lines'
fingerprints and shown statuses. A run compares the digests of the
manifest's groups with those kept (hashing the lines at once, a group at a
time), parses the lines of the groups that differ only, and of those reads
again the recordings whose lines changed; the state files of the other
groups are not read."""
import hashlib
import os

from .batch import Fail, parse_line
from .consts import MANIFEST_HEAD, STATUSES
from .text import shown

GROUP = 1024  # manifest lines a group: 32 of the data files of CHUNK recordings


def read_lines(outdir):
    """The manifest's lines after its first (bytes, without their line
    ends), and its modification time."""
    path = os.path.join(outdir, "manifest")
    try:
        with open(path, "rb") as f:
            data = f.read()
            mtime = os.fstat(f.fileno()).st_mtime
    except FileNotFoundError:
        raise Fail("%s is not the output of quenlor-batch (it has no manifest)" % shown(outdir))
    except OSError as e:
        raise Fail("cannot read %s: %s" % (shown(path), e.strerror))
    lines = data.split(b"\n")
    if lines[0] != MANIFEST_HEAD:
        raise Fail("%s is not a quenlor-batch manifest (its first line is not '%s')"
                   % (shown(path), MANIFEST_HEAD.decode()))
    if lines[-1] == b"":
        lines.pop()
    return lines[1:], mtime


def digest(lines, g):
    """The digest of group g's lines."""
    return hashlib.blake2b(b"\n".join(lines[g * GROUP:(g + 1) * GROUP]), digest_size=16).hexdigest()


def parse_group(outdir, lines, g):
    """The recordings of group g's lines: {line index: recording}."""
    path = os.path.join(outdir, "manifest")
    return {i: parse_line(lines[i], i + 2, path) for i in range(g * GROUP, min(len(lines), (g + 1) * GROUP))}


def entry(key, shown_statuses, found, recs_in_order):
    """A group's entry in the state: [digest (set by the caller), its file,
    how many lines of each shown status, how many warnings the report
    found, the digest of its analysed lines' fingerprints]."""
    counts = [0] * len(STATUSES)
    for st in shown_statuses:
        counts[STATUSES.index(st)] += 1
    analysed = hashlib.blake2b(b"".join(r["fp"].encode() for r in recs_in_order
                                        if r["status"] in ("analysed", "warning")), digest_size=16).hexdigest()
    return [None, key, counts, sum(found), analysed]


def matrix_digest(groups):
    """A digest of every analysed line's fingerprint, in order."""
    return hashlib.blake2b("".join(e[4] for e in groups).encode(), digest_size=16).hexdigest()
