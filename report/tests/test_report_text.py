"""quenlor-report's names on a terminal, held to the table every tool shares
(testsupport/shown_names.tsv: the bytes of a name, TAB, the exact text
shown, TAB, what the case is), given as bytes and as a str from the file
system (its undecodable bytes as surrogate escapes); and its page's text of
the same names, which is the terminal's with some of the characters the
terminal keeps escaped too, never fewer.
Usage: test_report_text.py BUILDDIR SOURCEDIR"""
import os
import sys
import unittest

SRC = sys.argv[2]
sys.path.insert(0, os.path.join(SRC, "report"))
from qreport.text import shown, visible  # noqa: E402


def table():
    with open(os.path.join(SRC, "testsupport", "shown_names.tsv"), "rb") as f:
        for line in f:
            if line.startswith(b"#") or line == b"\n":
                continue
            hexes, want, what = line.rstrip(b"\n").split(b"\t")
            yield bytes.fromhex(hexes.decode("ascii")), want.decode("utf-8"), what.decode("utf-8")


class ReportText(unittest.TestCase):
    def test_terminal_text_follows_the_shared_table(self):
        cases = list(table())
        self.assertGreater(len(cases), 150)
        for raw, want, what in cases:
            with self.subTest(what):
                self.assertEqual(shown(raw), want)
                self.assertEqual(shown(raw.decode("utf-8", "surrogateescape")), want)

    def test_the_page_escapes_what_the_terminal_does(self):
        for raw, want, what in table():
            with self.subTest(what):
                # each character the terminal keeps, as the page shows it alone
                page = "".join(c if c < "\x80" else visible(c.encode("utf-8")) for c in want)
                self.assertEqual(visible(raw), page)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
