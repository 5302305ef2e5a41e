"""The report in headless Chromium: one row per recording, sorting by click
and by keyboard, the filters (a name by its first characters, a status, a
peak), row links, many rows in index files, the heatmap's cells, colours and
overview against r.csv, the spectrogram's orientation, the warning of an
unfinished update, hostile names shown as text with no script run, no
console error or CSP violation, and no request of the report's pages outside
OUTDIR.
Usage: test_report_browser.py BUILDDIR SOURCEDIR (exit 77: no browser)"""
import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

BUILD, SRC = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(SRC, "report", "tests"))
sys.path.insert(0, os.path.join(SRC, "report"))
import report_browser as RB  # noqa: E402

WHY = RB.cannot_start()
if WHY:
    print(WHY)
    sys.exit(77)

import report_fixture as F  # noqa: E402
from qreport.text import visible  # noqa: E402
from report_data import Report  # noqa: E402
from selenium.common.exceptions import NoAlertPresentException  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

REPORT = os.path.join(SRC, "report", "quenlor-report")
HOSTILE = [b"<img src=x onerror=alert(1)>.r1", b'"><script>alert(1)</script>.r1', b"javascript:alert(1).r1",
           b"q'\"&%#?.r1", b"two\nlines.r1", b"bad\xff\xfe.r1", b"%41.r1", b"A.r1", b"rlo\xe2\x80\xaegpj.exe"]
# The colours the manual gives: r = -1, +1, NaN, no value.
BLUE, RED, NAN_GREEN, BLACK = [33, 102, 172], [178, 24, 43], [120, 190, 60], [0, 0, 0]


def report(out):
    p = subprocess.run([REPORT, out], stdin=subprocess.DEVNULL, capture_output=True)
    assert p.returncode == 0, p.stderr


def copies(out, lines):
    """Rewrites OUTDIR's manifest as `lines` rows, row k a copy of the
    batch's row k modulo its count under the name made by lines(k, name)."""
    with open(os.path.join(out, "manifest"), "rb") as f:
        head, *rows = f.read().rstrip(b"\n").split(b"\n")
    with open(os.path.join(out, "manifest"), "wb") as f:
        f.write(head + b"\n")
        for k in range(len(lines)):
            p = rows[k % len(rows)].split(b"\t")
            p[2] = lines[k](p[2])
            f.write(b"\t".join(p) + b"\n")


class Browser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qr-browser-")
        root = os.fsencode(cls.tmp)
        recs = []
        for k, n in enumerate(HOSTILE):
            p = os.path.join(root, b"in", n)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            F.tone(p, [(b * (k + 2) + k) % 256 for b in range(100)], noise=0.01, seed=k, amp=1.0 / (k + 1))
            recs.append(p)
        short = os.path.join(root, b"in", b"short.r1")
        F.tone(short, [4, 5])
        empty = os.path.join(root, b"in", b"empty.r1")
        open(empty, "wb").close()
        silent = os.path.join(root, b"in", b"silent.r1")
        F.write_raw(silent, [0j] * 25600)
        recs += [short, empty, silent]
        cls.out = os.path.join(cls.tmp, "out")
        cls.rows = F.build(cls.out, BUILD, recs)
        report(cls.out)
        cls.names = [visible(r[2]) for r in cls.rows]
        cls.n = len(cls.rows)
        cls.b = RB.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.b.close()
        shutil.rmtree(cls.tmp)

    def setUp(self):
        self.b.console()
        self.b.requests()
        self.base = os.path.abspath(self.out)

    def tearDown(self):
        # no script of a name ran, nothing was logged, nothing left OUTDIR
        try:
            self.b.d.switch_to.alert.dismiss()
            self.fail("an alert was opened")
        except NoAlertPresentException:
            pass
        self.assertEqual([e for e in self.b.console() if e["level"] in ("SEVERE", "WARNING")], [])
        for url in self.b.requests():
            if url.startswith("data:"):
                continue
            self.assertTrue(url.startswith("file://" + self.base + "/"), url)

    def index(self, out=None):
        self.b.open(os.path.join(out or self.out, "index.html"))

    def js(self, script, *args):
        return self.b.d.execute_script(script, *args)

    def settle(self):
        """Waits until the table has drawn what the last action asked for."""
        end = time.time() + 20
        time.sleep(0.05)
        while time.time() < end:
            if self.js("return document.body.dataset.busy !== '1' && document.body.dataset.ready === '1'"):
                time.sleep(0.05)
                if self.js("return document.body.dataset.busy !== '1'"):
                    return
            time.sleep(0.02)
        raise AssertionError("the table did not settle")

    def shown_order(self):
        return self.js("return Array.from(document.querySelectorAll('#rows tr')).map(r => Number(r.cells[0].textContent))")

    def test_rows_and_names(self):
        self.index()
        self.assertEqual(self.shown_order(), list(range(1, self.n + 1)))
        links = self.js("return Array.from(document.querySelectorAll('#rows td.name a'))"
                        ".map(a => [a.textContent, a.getAttribute('href')])")
        for k, (text, href) in enumerate(links):
            self.assertEqual(text, self.names[k])
            self.assertEqual(href, "report/rec.html#%d" % (k + 1))
        self.assertIn("rlo\\u202Egpj.exe", links[8][0])
        # nothing but the page's own markup: no img or script element came from a name
        self.assertEqual(self.js("return document.querySelectorAll('img').length"), 0)
        self.assertEqual(self.js("return Array.from(document.scripts).map(s => s.getAttribute('src'))"),
                         ["report/data/root.js", "report/data/pending.js", "report/common.js", "report/index.js"])
        self.assertEqual(self.b.d.find_element(By.ID, "summary").text,
                         "12 recordings, 11 analysed, 1 with warnings, 1 failed")
        self.assertRegex(self.b.d.find_element(By.ID, "batch").text,
                         r"^Batch output .*/out: its manifest of 20\d\d-\d\d-\d\d \d\d:\d\d:\d\d; "
                         r"this report made 20\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.$")
        self.assertFalse(self.b.d.find_element(By.ID, "stale").is_displayed())

    def test_sort_by_click_and_keyboard(self):
        self.index()
        d = self.b.d
        rank = {"analysed": 0, "warning": 1, "failed": 2, "notrun": 3}
        blocks = {k + 1: (100 if r[0] == "analysed" else 2 if r[0] == "warning" else -1) for k, r in enumerate(self.rows)}
        ids = range(1, self.n + 1)
        # (header, how to press it, expected order)
        cases = [("status", "click", sorted(ids, key=lambda i: (rank[self.rows[i - 1][0]], i))),
                 ("blocks", "enter", sorted(ids, key=lambda i: (blocks[i], i))),
                 ("blocks", "space", sorted(ids, key=lambda i: (blocks[i], i))[::-1]),
                 ("name", "click", sorted(ids, key=lambda i: (self.names[i - 1].lower().encode("utf-16-be"), i))),
                 ("idx", "click", list(ids)), ("idx", "click", list(ids)[::-1])]
        for key, how, want in cases:
            btn = d.find_element(By.CSS_SELECTOR, 'th[data-key="%s"] button' % key)
            if how == "click":
                btn.click()
            else:
                self.js("arguments[0].focus()", btn)
                ActionChains(d).send_keys(Keys.ENTER if how == "enter" else Keys.SPACE).perform()
            self.settle()
            self.assertEqual(self.shown_order(), want, (key, how))
            self.assertIn(d.find_element(By.CSS_SELECTOR, 'th[data-key="%s"]' % key).get_attribute("aria-sort"),
                          ("ascending", "descending"))

    def test_peak_sort_puts_no_peak_last(self):
        self.index()
        self.b.d.find_element(By.CSS_SELECTOR, 'th[data-key="peak"] button').click()
        self.settle()
        R = Report(self.out)
        rows = {r["idx"]: r for r in R.rows()}
        with_peak = [i for i in self.shown_order() if rows[i]["peak"] is not None]
        dbs = [R.peak(rows[i], "dbfs") for i in with_peak]
        self.assertEqual(dbs, sorted(dbs))
        # silent.r1 and empty.r1 have no peak: last
        self.assertEqual(self.shown_order()[-2:], [11, 12])

    def test_filter(self):
        self.index()
        d = self.b.d
        box, peak = d.find_element(By.ID, "filter"), d.find_element(By.ID, "peakfilter")
        R = Report(self.out)
        rows = R.rows()

        def base(i):
            return self.names[i - 1].rsplit("/", 1)[-1].lower()
        # (name typed, status, peak at least, rows expected)
        cases = [("two", "", "", [i for i in range(1, 13) if base(i).startswith("two")]),
                 ("%4", "", "", [7]), ("a", "", "", [8]), ("rlo\\u", "", "", [9]),
                 ("", "failed", "", [11]), ("", "warning", "", [10]),
                 ("", "", "-7", [r["idx"] for r in rows if r["peak"] and R.peak(r, "dbfs") >= -7]),
                 ("q", "analysed", "", [4]), ("zzz-none", "", "", []), ("", "", "", list(range(1, 13)))]
        self.assertEqual(len(cases[0][3]), 1)
        self.assertGreater(len(cases[6][3]), 1)
        for text, status, at_least, want in cases:
            box.clear()
            if text:
                box.send_keys(text)
            peak.clear()
            if at_least:
                peak.send_keys(at_least)
            self.js("var s = document.getElementById('statusfilter'); s.value = arguments[0];"
                    "s.dispatchEvent(new Event('change'))", status)
            time.sleep(0.2)
            self.settle()
            self.assertEqual(sorted(self.shown_order()), want, (text, status, at_least))

    def test_row_link_opens_its_page(self):
        for k in (1, 2, 4, 6, 7, 8, 9, 10, 11):
            self.index()
            d = self.b.d
            d.find_elements(By.CSS_SELECTOR, "#rows td.name a")[k - 1].click()
            self.b.wait_ready()
            self.assertTrue(d.current_url.endswith("/report/rec.html#%d" % k), d.current_url)
            self.assertEqual(self.js("return document.getElementById('title').textContent"), self.names[k - 1])
            status = self.js("return document.getElementById('status').textContent")
            self.assertIn({"analysed": "analysed", "warning": "with a warning", "failed": "failed"}[self.rows[k - 1][0]], status)
            for h in self.js("return Array.from(document.querySelectorAll('a[href]')).map(a => a.href)"):
                self.assertTrue(h.startswith("file://" + self.base + "/"), h)
            if self.rows[k - 1][0] != "failed":
                # the link to the peak file reaches the file of this recording (%41.r1 its own, not A.r1's)
                link = d.find_element(By.LINK_TEXT, "peak file").get_attribute("href")
                want = os.path.join(os.fsencode(self.out), self.rows[k - 1][1] + b".peaks")
                self.assertEqual(urllib.parse.unquote_to_bytes(link[len("file://"):]), os.path.abspath(want))

    def test_similar_lists(self):
        self.b.open(os.path.join(self.out, "report", "rec.html#1"))
        heads = self.js("return Array.from(document.querySelectorAll('#similar h3')).map(h => h.textContent)")
        S = Report(self.out).similar(1)
        want = [h for h, n in (("Most similar (r > 0, the highest first)", len(S["most"])),
                               ("Least similar (r < 0, the lowest first)", len(S["least"])),
                               ("Neither (r = 0)", len(S["neither"]))) if n]
        self.assertEqual([h.split(":")[0] for h in heads], want)
        text = self.js("return document.getElementById('similar').textContent")
        self.assertIn("with r NaN or missing", text)
        for e in S["most"]:
            self.assertIn("r %s %s" % (e[2], e[1]), text)

    def grid(self, out):
        with open(os.path.join(out, "r.csv"), "rb") as f:
            return list(csv.reader(io.StringIO(f.read().decode("utf-8", "surrogateescape"), newline="")))

    def test_heatmap_cells(self):
        self.b.open(os.path.join(self.out, "report", "matrix.html"))
        d = self.b.d
        cv = d.find_element(By.ID, "heatmap")
        n = int(cv.get_attribute("data-n"))
        analysed = [r for r in self.rows if r[0] in ("analysed", "warning")]
        self.assertEqual(n, len(analysed))
        grid = self.grid(self.out)
        ids = self.js("return window.QRD[QR.root.matrix.key].ids")
        pos = {}
        for p, r in enumerate(self.rows):
            if r[0] in ("analysed", "warning"):
                pos[p + 1] = len(pos)
        size = cv.size["width"]
        for i in range(n):
            for j in range(n):
                ActionChains(d).move_to_element_with_offset(cv, int((j + 0.5) * size / n - size / 2),
                                                            int((i + 0.5) * size / n - size / 2)).perform()
                time.sleep(0.01)
                text = d.find_element(By.ID, "cellinfo").get_attribute("textContent")
                a, b = pos[ids[i]], pos[ids[j]]
                self.assertEqual(text, "%s \u00d7 %s: r %s" % (self.names[ids[i] - 1], self.names[ids[j] - 1],
                                                                grid[a + 1][b + 1]))
        # keyboard: focus, then arrows move the cell
        self.js("arguments[0].focus()", cv)
        ActionChains(d).send_keys(Keys.ARROW_DOWN).perform()
        time.sleep(0.1)
        info = d.find_element(By.ID, "cellinfo")
        i, j = int(info.get_attribute("data-i")), int(info.get_attribute("data-j"))
        self.assertEqual(info.get_attribute("textContent"), "%s \u00d7 %s: r %s" % (
            self.names[ids[i] - 1], self.names[ids[j] - 1], grid[pos[ids[i]] + 1][pos[ids[j]] + 1]))

    def pixel(self, cv_id, x, y):
        """A pixel of a canvas, from one reading of the whole canvas (kept
        until the page is opened again)."""
        return self.js("var c = document.getElementById(arguments[0]); window.qrPixels = window.qrPixels || {};"
                       "var im = window.qrPixels[arguments[0]] || (window.qrPixels[arguments[0]] ="
                       " c.getContext('2d').getImageData(0, 0, c.width, c.height));"
                       "var o = 4 * (arguments[2] * c.width + arguments[1]);"
                       "return [im.data[o], im.data[o + 1], im.data[o + 2]]", cv_id, x, y)

    def test_heatmap_colours(self):
        # Four recordings and an r.csv of -1, +1, NaN and no value: each
        # cell's pixels in the colour the manual gives.
        d0 = os.path.join(self.tmp, "colours")
        recs = []
        for k in range(4):
            p = os.path.join(d0, "c%d.r1" % k)
            F.tone(p, [(b * (k + 2)) % 256 for b in range(100)])
            recs.append(p)
        out = os.path.join(d0, "out")
        F.build(out, BUILD, recs, matrix=False, specgram=False)
        cells = [["1.000000", "-1.000000", "NaN", ""], ["-1.000000", "1.000000", "NaN", ""],
                 ["NaN", "NaN", "NaN", ""], ["", "", "", "1.000000"]]
        with open(os.path.join(out, "r.csv"), "w") as f:
            f.write(",c0.r1,c1.r1,c2.r1,c3.r1\n")
            for k in range(4):
                f.write("c%d.r1," % k + ",".join(cells[k]) + "\n")
        report(out)
        self.base = os.path.abspath(out)
        self.b.open(os.path.join(out, "report", "matrix.html"))
        ids = self.js("return window.QRD[QR.root.matrix.key].ids")
        P = self.js("return document.getElementById('heatmap').width")
        colour = {"1.000000": RED, "-1.000000": BLUE, "NaN": NAN_GREEN, "": BLACK}
        for i in range(4):
            for j in range(4):
                want = colour[cells[ids[i] - 1][ids[j] - 1]]
                self.assertEqual(self.pixel("heatmap", int((j + 0.5) * P / 4), int((i + 0.5) * P / 4)), want, (i, j))

    def test_heatmap_beyond_the_screen(self):
        # 1,100 recordings, more than the canvas's pixels: the overview, in
        # which five rows without any value still show as black lines; zoomed
        # in, every cell is exact, and the pointer reads its r from r.csv.
        d0 = os.path.join(self.tmp, "wide")
        rec = os.path.join(d0, "w.r1")
        F.tone(rec, [(b * 5) % 256 for b in range(100)])
        out = os.path.join(d0, "out")
        F.build(out, BUILD, [rec], matrix=False, specgram=False)
        n = 1100
        copies(out, [lambda name, k=k: name + b"%d" % k for k in range(n)])
        empty_rows = {100, 300, 500, 700, 900}
        with open(os.path.join(out, "r.csv"), "w") as f:
            f.write("," + ",".join("w.r1" for _ in range(n)) + "\n")
            for a in range(n):
                row = []
                for b in range(n):
                    if a in empty_rows or b in empty_rows:
                        row.append("")
                    else:
                        row.append("%.6f" % (((a * 31 + b * 17) % 200 - 100) / 100.0) if a != b else "1.000000")
                f.write("w.r1," + ",".join(row) + "\n")
        report(out)
        self.base = os.path.abspath(out)
        self.b.open(os.path.join(out, "report", "matrix.html"))
        cv = self.b.d.find_element(By.ID, "heatmap")
        self.assertEqual(cv.get_attribute("data-exact"), "0")
        P = self.js("return arguments[0].width", cv)
        ids = self.js("return window.QRD[QR.root.matrix.key].ids")
        at = {ids[p] - 1: p for p in range(n)}
        # each empty row, wherever the order put it, is a black pixel row
        for r in sorted(empty_rows):
            y = int((at[r] + 0.5) * P / n)
            self.assertEqual(self.pixel("heatmap", P // 3, y), BLACK, r)
        # zoomed to 20 cells: exact squares, and the pointer's r from r.csv
        self.js("return QR.heatView(300, 600, 20)")
        time.sleep(0.3)
        self.b.wait_ready()
        self.assertEqual(cv.get_attribute("data-exact"), "1")
        grid = self.grid(out)
        size = cv.size["width"]
        del size
        for (i, j) in ((0, 0), (7, 13), (19, 19)):
            # the pointer over cell (i, j) of the 20 in view, wherever the canvas is on screen
            self.js("var c = arguments[0], r = c.getBoundingClientRect();"
                    "c.dispatchEvent(new MouseEvent('mousemove', {clientX: r.left + (arguments[2] + 0.5) * r.width / 20,"
                    " clientY: r.top + (arguments[1] + 0.5) * r.height / 20}))", cv, i, j)
            info = self.b.d.find_element(By.ID, "cellinfo")
            end = time.time() + 10
            while (info.get_attribute("data-i"), info.get_attribute("data-j")) != (str(300 + i), str(600 + j)) \
                    and time.time() < end:
                time.sleep(0.02)
            time.sleep(0.05)
            text = info.get_attribute("textContent")
            a, b = ids[300 + i] - 1, ids[600 + j] - 1
            self.assertEqual(text.rsplit(": r ", 1)[1], grid[a + 1][b + 1] or "(no value: tolvar failed)")

    def test_spectrogram_runs_upward(self):
        # A tone at +4000 Hz in the first 20 blocks and silence after: on the
        # page the tone's column is bright at the bottom (time 0) and dark at
        # the top; the thumbnail likewise.
        d0 = os.path.join(self.tmp, "upward")
        rec = os.path.join(d0, "up.r1")
        import numpy as np
        m = np.arange(256)
        z = np.concatenate([np.exp(-2j * np.pi * 32 * m / 256)] * 20 + [np.zeros(256)] * 80)
        F.write_raw(rec, z)
        out = os.path.join(d0, "out")
        F.build(out, BUILD, [rec], matrix=False)
        report(out)
        self.base = os.path.abspath(out)
        self.b.open(os.path.join(out, "report", "rec.html#1"))
        time.sleep(0.3)
        # the plot box: 78 px from the left, 34 from the top, 900 - 78 - 130 wide, 460 - 34 - 52 high
        x = int(78 + (128 + 32 + 0.5) / 256 * (900 - 78 - 130))  # the middle of bin +32's column
        bottom, top = self.pixel("specgram", x, 460 - 52 - 5), self.pixel("specgram", x, 34 + 5)
        self.assertGreater(sum(bottom), 500, bottom)
        self.assertLess(sum(top), 60, top)

    def test_unfinished_update_is_marked(self):
        d0 = os.path.join(self.tmp, "stale")
        rec = os.path.join(d0, "s.r1")
        F.tone(rec, [3] * 100)
        out = os.path.join(d0, "out")
        F.build(out, BUILD, [rec], matrix=False)
        report(out)
        made = Report(out).root["made"]
        with open(os.path.join(out, "report", "data", "pending.js"), "w") as f:
            f.write('(window.QRD = window.QRD || {})["pending"] = {"started":%r};\n' % (made + 60))
        self.base = os.path.abspath(out)
        for page in ("index.html", "report/rec.html#1", "report/matrix.html"):
            self.b.open(os.path.join(out, page))
            stale = self.b.d.find_element(By.ID, "stale")
            self.assertTrue(stale.is_displayed(), page)
            self.assertIn("This report is older than its batch: an update started", stale.text)

    def test_many_rows(self):
        # 2,600 rows in index files of about 1,000: the page holds only the
        # rows on screen; sorting, scrolling to the end and a filter read
        # the index files they need.
        d0 = os.path.join(self.tmp, "many")
        recs = []
        for k in range(3):
            p = os.path.join(d0, "m%d.r1" % k)
            F.tone(p, [(b * (k + 2)) % 256 for b in range(100)], amp=1.0 / (k + 1))
            recs.append(p)
        out = os.path.join(d0, "out")
        F.build(out, BUILD, recs, matrix=False)
        n = 2600
        copies(out, [lambda name, k=k: b"d%d/n%05d-" % (k % 7, (k * 7919) % n) + os.path.basename(name) for k in range(n)])
        report(out)
        self.base = os.path.abspath(out)
        self.index(out)
        self.assertLess(len(self.shown_order()), 60)
        self.assertEqual(self.shown_order()[:3], [1, 2, 3])
        R = Report(out)
        # the thumbnails of the last rows are loaded only when they come on screen
        last = R.chunk_key((n - 1) // R.root["chunk"], 0)
        self.settle()
        self.assertNotIn(last, self.js("return QR.used"))
        self.js("window.scrollTo(0, document.body.scrollHeight)")
        self.settle()
        time.sleep(0.3)
        self.assertEqual(self.shown_order()[-1], n)
        self.assertIn(last, self.js("return QR.used"))
        self.assertEqual(self.js("return document.querySelector('#rows tr:last-child').dataset.drawn"), "1")
        self.js("window.scrollTo(0, 0)")
        self.settle()
        names = {r["idx"]: r["name"] for r in R.rows()}
        d = self.b.d
        d.find_element(By.CSS_SELECTOR, 'th[data-key="name"] button').click()
        self.settle()
        by_name = sorted(names, key=lambda i: (names[i].lower(), i))
        self.assertEqual(self.shown_order()[:5], by_name[:5])
        d.find_element(By.CSS_SELECTOR, 'th[data-key="name"] button').click()
        self.settle()
        self.assertEqual(self.shown_order()[:5], by_name[::-1][:5])
        self.js("window.scrollTo(0, document.body.scrollHeight)")
        self.settle()
        self.assertEqual(self.shown_order()[-1], by_name[0])
        d.find_element(By.ID, "filter").send_keys("n0123")
        self.settle()
        time.sleep(0.3)
        self.settle()
        want = [i for i in names if names[i].rsplit("/", 1)[1].startswith("n0123")]
        self.assertEqual(sorted(self.shown_order()), sorted(want))
        self.assertEqual(len(want), 10)
        # thumbnails of the rows on screen are drawn
        self.assertGreater(self.js("return document.querySelectorAll('tr[data-drawn]').length"), 0)

    def test_policy_blocks_inline_script(self):
        # The report's own policy, on a copy of index.html with an inline
        # script and an outside image added: neither may run or load, and
        # the browser reports the violations (which tearDown would flag on
        # the real pages).
        with open(os.path.join(self.out, "index.html")) as f:
            html = f.read()
        html = html.replace("<body", "<script>document.title = 'inline ran'</script>"
                            "<img src='http://127.0.0.1:9/x.png'><body")
        probe = os.path.join(self.out, "probe.html")
        with open(probe, "w") as f:
            f.write(html)
        try:
            self.b.open(probe)
            self.assertNotEqual(self.b.d.title, "inline ran")
            log = " ".join(e["message"] for e in self.b.console())
            self.assertRegex(log, r"(Refused to execute|Executing) inline script")
            self.assertRegex(log, r"(Refused to load the image|Loading the image) 'http://127.0.0.1:9/x.png'")
            self.b.requests()
        finally:
            os.remove(probe)

    def test_pages_of_hostile_names(self):
        for k in range(1, self.n + 1):
            self.b.open(os.path.join(self.out, "report", "rec.html#%d" % k))
            self.assertEqual(self.js("return document.getElementById('title').textContent"), self.names[k - 1])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
