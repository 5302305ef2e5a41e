"""The report in headless Chromium: one row per recording, sorting by click
and by keyboard, the filter, row links, the heatmap's cells and their text
against r.csv, hostile names shown as text with no script run, no console
error or CSP violation, and no request outside OUTDIR.
Usage: test_report_browser.py BUILDDIR SOURCEDIR (exit 77: no browser)"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD, SRC = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(SRC, "report", "tests"))
import report_browser as RB  # noqa: E402

if RB.find_tools() is None:
    print("chromium, chromedriver or python3-selenium is missing")
    sys.exit(77)

import report_fixture as F  # noqa: E402
from selenium.common.exceptions import NoAlertPresentException  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

REPORT = os.path.join(SRC, "report", "quenlor-report")
HOSTILE = [b"<img src=x onerror=alert(1)>.r1", b'"><script>alert(1)</script>.r1', b"javascript:alert(1).r1",
           b"q'\"&%#?.r1", b"two\nlines.r1", b"bad\xff\xfe.r1", b"%3Cb%3E.r1"]


class Browser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qr-browser-")
        root = os.fsencode(cls.tmp)
        recs = []
        for k, n in enumerate(HOSTILE):
            p = os.path.join(root, b"in", n)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            F.tone(p, [(b * (k + 2) + k) % 256 for b in range(100)], noise=0.01, seed=k)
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
        p = subprocess.run([REPORT, cls.out], stdin=subprocess.DEVNULL, capture_output=True)
        assert p.returncode == 0, p.stderr
        cls.names = [r[2].decode("utf-8", "replace") for r in cls.rows]
        cls.b = RB.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.b.close()
        shutil.rmtree(cls.tmp)

    def setUp(self):
        self.b.console()
        self.b.requests()

    def tearDown(self):
        # no script of a name ran, nothing was logged, nothing left OUTDIR
        try:
            self.b.d.switch_to.alert.dismiss()
            self.fail("an alert was opened")
        except NoAlertPresentException:
            pass
        self.assertEqual([e for e in self.b.console() if e["level"] in ("SEVERE", "WARNING")], [])
        base = "file://" + os.path.abspath(self.out) + "/"
        for url in self.b.requests():
            if url.startswith(("chrome://", "data:")):
                continue  # the browser's own user interface and inline data: no location
            self.assertTrue(url.startswith(base), url)

    def index(self):
        self.b.open(os.path.join(self.out, "index.html"))

    def shown_order(self):
        return self.b.d.execute_script(
            "return Array.from(document.querySelectorAll('#rows tr')).filter(r => !r.hidden)"
            ".map(r => Number(r.cells[0].textContent))")

    def test_rows_and_names(self):
        self.index()
        d = self.b.d
        self.assertEqual(self.shown_order(), list(range(1, len(self.rows) + 1)))
        links = d.execute_script("return Array.from(document.querySelectorAll('#rows td.name a'))"
                                 ".map(a => [a.textContent, a.getAttribute('href')])")
        for k, (text, href) in enumerate(links):
            self.assertEqual(text, self.names[k])
            self.assertEqual(href, "report/rec/%d.html" % (k + 1))
        # nothing but the page's own markup: no img or script element came from a name
        self.assertEqual(d.execute_script("return document.querySelectorAll('img').length"), 0)
        self.assertEqual(d.execute_script("return document.scripts.length"), 3 + 1)  # + one thumbnail file
        self.assertEqual(d.find_element(By.ID, "summary").text,
                         "10 recordings, 9 analysed, 1 with warnings, 1 failed")

    def test_sort_by_click_and_keyboard(self):
        self.index()
        d = self.b.d
        rank = {"analysed": 0, "warning": 1, "failed": 2, "notrun": 3}
        blocks = {k + 1: (100 if r[0] == "analysed" else 2 if r[0] == "warning" else -1) for k, r in enumerate(self.rows)}
        # (header, how to press it, expected order)
        by_status = sorted(range(1, 11), key=lambda i: (rank[self.rows[i - 1][0]], i))
        by_blocks = sorted(range(1, 11), key=lambda i: (blocks[i], i))
        by_blocks_desc = sorted(range(1, 11), key=lambda i: (-blocks[i], i))
        cases = [("status", "click", by_status), ("blocks", "enter", by_blocks), ("blocks", "space", by_blocks_desc),
                 ("idx", "click", list(range(1, 11))), ("idx", "click", list(range(10, 0, -1)))]
        for key, how, want in cases:
            btn = d.find_element(By.CSS_SELECTOR, 'th[data-key="%s"] button' % key)
            if how == "click":
                btn.click()
            else:
                d.execute_script("arguments[0].focus()", btn)
                ActionChains(d).send_keys(Keys.ENTER if how == "enter" else Keys.SPACE).perform()
            self.assertEqual(self.shown_order(), want, (key, how))
            self.assertIn(d.find_element(By.CSS_SELECTOR, 'th[data-key="%s"]' % key).get_attribute("aria-sort"),
                          ("ascending", "descending"))

    def test_filter(self):
        self.index()
        d = self.b.d
        box = d.find_element(By.ID, "filter")
        # (text typed, status chosen, rows expected)
        cases = [("script", "", [k + 1 for k, n in enumerate(self.names) if "script" in n.lower()]),
                 ("failed", "", [k + 1 for k, r in enumerate(self.rows) if r[0] == "failed"]),
                 ("", "warning", [k + 1 for k, r in enumerate(self.rows) if r[0] == "warning"]),
                 ("zzz-none", "", []), ("", "", list(range(1, 11)))]
        for text, status, want in cases:
            box.clear()
            if text:
                box.send_keys(text)
            d.execute_script("var s = document.getElementById('statusfilter'); s.value = arguments[0];"
                             "s.dispatchEvent(new Event('change'))", status)
            self.assertEqual(self.shown_order(), want, (text, status))
        self.assertNotEqual(len(want), 0)

    def test_row_link_opens_its_page(self):
        for k in (1, 2, 4, 6, 8, 9):
            self.index()
            d = self.b.d
            d.find_elements(By.CSS_SELECTOR, "#rows td.name a")[k - 1].click()
            self.b.wait_ready()
            self.assertTrue(d.current_url.endswith("/report/rec/%d.html" % k), d.current_url)
            self.assertEqual(d.execute_script("return document.getElementById('title').textContent"), self.names[k - 1])
            status = d.execute_script("return document.getElementById('status').textContent")
            self.assertIn({"analysed": "analysed", "warning": "with a warning", "failed": "failed"}[self.rows[k - 1][0]], status)
            hrefs = d.execute_script("return Array.from(document.querySelectorAll('a[href]')).map(a => a.href)")
            for h in hrefs:
                self.assertTrue(h.startswith("file://" + os.path.abspath(self.out) + "/"), h)
            if self.rows[k - 1][0] != "failed":
                # the link to the peak file reaches the file of this recording
                link = d.find_element(By.LINK_TEXT, "peak file").get_attribute("href")
                want = os.path.join(os.fsencode(self.out), self.rows[k - 1][1] + b".peaks")
                import urllib.parse
                self.assertEqual(urllib.parse.unquote_to_bytes(link[len("file://"):]), os.path.abspath(want))

    def test_heatmap_cells(self):
        self.b.open(os.path.join(self.out, "report", "matrix.html"))
        d = self.b.d
        cv = d.find_element(By.ID, "heatmap")
        n = int(cv.get_attribute("data-n"))
        analysed = [r for r in self.rows if r[0] in ("analysed", "warning")]
        self.assertEqual(n, len(analysed))
        with open(os.path.join(self.out, "r.csv"), "rb") as f:
            import csv
            import io
            grid = list(csv.reader(io.StringIO(f.read().decode("utf-8", "surrogateescape"), newline="")))
        ids = d.execute_script("return window.QRD.matrix.ids")
        pos = {}
        for p, r in enumerate(self.rows):
            if r[0] in ("analysed", "warning"):
                pos[p + 1] = len(pos)
        cell = int(cv.get_attribute("data-cell"))
        self.assertEqual(d.execute_script("return [arguments[0].width, arguments[0].height]", cv), [n * cell, n * cell])
        seen = set()
        for i in range(n):
            for j in range(n):
                ActionChains(d).move_to_element_with_offset(cv, int((j + 0.5) * cell - n * cell / 2),
                                                            int((i + 0.5) * cell - n * cell / 2)).perform()
                text = d.find_element(By.ID, "cellinfo").get_attribute("textContent")
                a, b = pos[ids[i]], pos[ids[j]]
                want = "%s \u00d7 %s: r %s" % (self.names[ids[i] - 1], self.names[ids[j] - 1], grid[a + 1][b + 1])
                self.assertEqual(text, want)
                seen.add((ids[i], ids[j]))
        self.assertEqual(len(seen), n * n)
        # the silent recording's row is NaN throughout, as r.csv holds it
        self.assertIn("NaN", d.find_element(By.ID, "cellinfo").get_attribute("textContent") + "".join(grid[-1]))
        # keyboard: focus, then arrows move the cell
        d.execute_script("arguments[0].focus()", cv)
        ActionChains(d).send_keys(Keys.ARROW_DOWN).perform()
        info = d.find_element(By.ID, "cellinfo")
        i, j = int(info.get_attribute("data-i")), int(info.get_attribute("data-j"))
        want = "%s \u00d7 %s: r %s" % (self.names[ids[i] - 1], self.names[ids[j] - 1], grid[pos[ids[i]] + 1][pos[ids[j]] + 1])
        self.assertEqual(info.get_attribute("textContent"), want)

    def test_thumbnails_drawn_as_rows_scroll_into_view(self):
        # a long table: only the rows near the top have thumbnails at first
        d0 = os.path.join(self.tmp, "long")
        rec = os.path.join(d0, "a.r1")
        F.tone(rec, [(b * 7) % 256 for b in range(100)])
        out = os.path.join(d0, "out")
        F.build(out, BUILD, [rec], matrix=False)
        # the same recording listed 250 times, as the manifest allows
        with open(os.path.join(out, "manifest"), "rb") as f:
            head, line = f.read().split(b"\n")[:2]
        with open(os.path.join(out, "manifest"), "wb") as f:
            f.write(head + b"\n" + (line + b"\n") * 250)
        self.assertEqual(subprocess.run([REPORT, out], stdin=subprocess.DEVNULL).returncode, 0)
        self.out = out  # tearDown checks the requests against this OUTDIR
        self.b.open(os.path.join(out, "index.html"))
        d = self.b.d
        drawn = d.execute_script("return document.querySelectorAll('tr[data-drawn]').length")
        self.assertGreater(drawn, 0)
        self.assertLess(drawn, 100)
        last = "thumbs-%d" % (249 // d.execute_script("return window.QRD.table.chunk"))
        loaded = d.execute_script("return Object.keys(window.QRD)")
        self.assertNotIn(last, loaded)
        d.execute_script("window.scrollTo(0, document.body.scrollHeight)")
        import time
        time.sleep(0.5)
        loaded = d.execute_script("return Object.keys(window.QRD)")
        self.assertIn(last, loaded)
        self.assertEqual(d.execute_script("return document.querySelector('#rows tr:last-child').dataset.drawn"), "1")
        self.assertGreater(d.execute_script("return document.querySelectorAll('tr[data-drawn]').length"), drawn)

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
        for k in range(1, len(self.rows) + 1):
            self.b.open(os.path.join(self.out, "report", "rec", "%d.html" % k))
            self.assertEqual(self.b.d.execute_script("return document.getElementById('title').textContent"), self.names[k - 1])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
