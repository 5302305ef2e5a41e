"""Headless Chromium for the report's browser tests, its benchmark and the
docs' screenshots: Debian's chromium and chromedriver (or those named by
QUENLOR_CHROMIUM and QUENLOR_CHROMEDRIVER) through python3-selenium, with a
fresh profile and nothing that reaches out to the network.

  report_browser.py shot URL PNG WIDTH HEIGHT    screenshot of a page
  report_browser.py time INDEX.html              seconds until the table shows
  report_browser.py heat MATRIX.html             seconds until the heatmap shows
"""
import json
import os
import shutil
import sys
import tempfile
import time


def find_tools():
    """(chromium, chromedriver) or None when either, or selenium, is missing."""
    try:
        import selenium  # noqa: F401
    except ImportError:
        return None
    chrome = os.environ.get("QUENLOR_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
    driver = os.environ.get("QUENLOR_CHROMEDRIVER") or shutil.which("chromedriver")
    if not chrome or not driver:
        return None
    return chrome, driver


class Browser:
    def __init__(self, width=1400, height=1000):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        chrome, driver = find_tools()
        self.profile = tempfile.mkdtemp(prefix="qr-chromium-")
        o = webdriver.ChromeOptions()
        for a in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--disable-default-apps", "--disable-extensions", "--hide-scrollbars",
                  "--user-data-dir=" + self.profile, "--window-size=%d,%d" % (width, height)):
            o.add_argument(a)
        if os.geteuid() == 0:
            o.add_argument("--no-sandbox")  # Chromium's sandbox does not run as root
        o.binary_location = chrome
        o.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
        self.d = webdriver.Chrome(service=Service(driver), options=o)

    def open(self, path, ready=True, timeout=20):
        self.d.get("file://" + os.path.abspath(path))
        if ready:
            self.wait_ready(timeout)

    def wait_ready(self, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            if self.d.execute_script("return document.body && document.body.dataset.ready === '1'"):
                return
            time.sleep(0.02)
        raise AssertionError("page not ready: " + self.d.current_url)

    def requests(self):
        """URLs that the report's own pages asked for since the last call
        (DevTools log): requests made by a document from file:, or for a
        file: URL. The browser's own pages (chrome:, chrome-untrusted:, a new
        tab page) and their requests are not the report's."""
        urls = []
        for e in self.d.get_log("performance"):
            m = json.loads(e["message"])["message"]
            if m.get("method") == "Network.requestWillBeSent":
                p = m["params"]
                url = p["request"]["url"]
                doc = p.get("documentURL", "")
                if doc.startswith("file:") or url.startswith("file:"):
                    urls.append(url)
        return urls

    def console(self):
        return self.d.get_log("browser")

    def close(self):
        self.d.quit()
        shutil.rmtree(self.profile, ignore_errors=True)


def rss_mb(pid):
    """The memory of a process's descendants (the browser's processes under
    its driver), MB: their proportional set size, each shared page divided
    among the processes that share it."""
    kids = {}
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                with open("/proc/%s/stat" % p) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                kids.setdefault(ppid, []).append(int(p))
            except (OSError, ValueError, IndexError):
                pass
    total, todo = 0, list(kids.get(pid, []))
    while todo:
        p = todo.pop()
        todo += kids.get(p, [])
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def memory(b):
    """The browser's memory, MB, as rss_mb gives it, twice: as it is, and
    after a garbage collection of the page's JavaScript and a simulated
    critical memory pressure (which makes Chromium drop what it keeps only
    in case it is asked for again: decoded images, caches of fonts, scripts
    and resources)."""
    pid = b.d.service.process.pid
    now = rss_mb(pid)
    b.d.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    b.d.execute_cdp_cmd("Memory.simulatePressureNotification", {"level": "critical"})
    time.sleep(1)
    b.d.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    return now, rss_mb(pid)


def empty_page(b):
    """Opens an empty page from disk, as the report's pages are opened, and
    gives the browser's memory with it (memory): what the browser takes
    before the report adds anything."""
    d = tempfile.mkdtemp(prefix="qr-empty-")
    try:
        with open(os.path.join(d, "empty.html"), "w") as f:
            f.write("<!DOCTYPE html>\n<title>empty</title>\n")
        b.open(os.path.join(d, "empty.html"), ready=False)
        time.sleep(1)
        return memory(b)
    finally:
        shutil.rmtree(d, ignore_errors=True)


def memory_lines(b, before):
    """The lines of the browser's memory after the measurements, beside
    before (empty_page's)."""
    after = memory(b)
    return ["browser memory (proportional set size of all its processes): %.0f MB with the report, "
            "%.0f MB with an empty page from disk, so %.0f MB the report's" % (after[0], before[0], after[0] - before[0]),
            "the same after a garbage collection and a simulated critical memory pressure: %.0f MB, %.0f MB, so "
            "%.0f MB the report's" % (after[1], before[1], after[1] - before[1]),
            "JavaScript heap: %.0f MB" % b.d.execute_script("return performance.memory.usedJSHeapSize / 1e6")]


def measure(b, index):
    """The table's times in the browser: the first screen (and the bytes
    of the files it loaded), each sort, a scroll and each filter, from the
    action to the frame that shows its rows; then the browser's memory."""
    import urllib.parse
    d = b.d
    before = empty_page(b)
    b.requests()
    b.open(index, ready=False)
    b.wait_ready(60)
    first = int(d.execute_script("return document.body.dataset.shownAt")) / 1000
    size = sum(os.path.getsize(urllib.parse.unquote(u[len("file://"):].split("#")[0]))
               for u in set(b.requests()) if u.startswith("file://"))
    out = ["first screen %.3f s after navigation began, %d bytes loaded" % (first, size)]

    def timed(what, action):
        t0 = d.execute_script("window.qrT0 = performance.now(); " + action + "; return window.qrT0")
        end = time.time() + 120
        while time.time() < end:
            ok = d.execute_script("return document.body.dataset.busy !== '1' && "
                                  "Number(document.body.dataset.shownAt) > window.qrT0")
            if ok:
                break
            time.sleep(0.01)
        t1 = int(d.execute_script("return document.body.dataset.shownAt"))
        out.append("%s: %.3f s" % (what, (t1 - t0) / 1000))
    for key in ("name", "peak", "status", "blocks", "sigmf"):
        timed("sort by %s" % key, "document.querySelector('th[data-key=%s] button').click()" % key)
    timed("sort by peak, the other way", "document.querySelector('th[data-key=peak] button').click()")
    timed("scroll to 61.8 %", "window.scrollTo(0, 0.618 * document.body.scrollHeight)")
    timed("scroll to the end", "window.scrollTo(0, document.body.scrollHeight)")
    for what, js in (("filter: name starts with rec0042", "var f = document.getElementById('filter'); f.value = 'rec0042';"
                      "f.dispatchEvent(new Event('input'))"),
                     ("filter: status failed", "var f = document.getElementById('filter'); f.value = '';"
                      "var s = document.getElementById('statusfilter'); s.value = 'failed'; s.dispatchEvent(new Event('change'))"),
                     ("filter: peak at least -2 dBFS", "var s = document.getElementById('statusfilter'); s.value = '';"
                      "var p = document.getElementById('peakfilter'); p.value = '-2'; p.dispatchEvent(new Event('input'))")):
        timed(what, js)
    out.append("rows shown at the end: %s" % d.execute_script("return document.getElementById('shown').textContent"))
    return out + memory_lines(b, before)


def loaded_bytes(b):
    """The bytes of the files the page loaded since the last call."""
    import urllib.parse
    return sum(os.path.getsize(urllib.parse.unquote(u[len("file://"):].split("#")[0]))
               for u in set(b.requests()) if u.startswith("file://"))


def measure_heatmap(b, page):
    """The heatmap's times: the first picture (and the bytes loaded), zooms
    to every cell as its own square and back, a move, and the exact r under
    the pointer, each from the action to the frame that shows it; then the
    browser's memory."""
    d = b.d
    before = empty_page(b)
    b.requests()
    b.open(page, ready=False)
    b.wait_ready(300)
    n = int(d.execute_script("return document.getElementById('heatmap').dataset.n"))
    out = ["%d recordings: first picture %.3f s after navigation began, %d bytes loaded"
           % (n, int(d.execute_script("return document.body.dataset.drawnAt")) / 1000, loaded_bytes(b))]

    def timed(what, action, attr="document.body.dataset.drawnAt"):
        t0 = d.execute_script("window.qrT0 = performance.now(); " + action + "; return window.qrT0")
        end = time.time() + 120
        while time.time() < end and not d.execute_script("return Number(%s) > window.qrT0" % attr):
            time.sleep(0.01)
        t1 = int(d.execute_script("return %s" % attr))
        out.append("%s: %.3f s, %d bytes loaded" % (what, (t1 - t0) / 1000, loaded_bytes(b)))
    P = d.execute_script("return document.getElementById('heatmap').width")
    z = min(n, P)
    timed("zoom to %d x %d cells, in blocks" % (n // 4, n // 4), "QR.heatView(%d, %d, %d)" % (n // 3, n // 2, n // 4))
    timed("zoom to %d x %d cells, each its own square" % (z, z), "QR.heatView(0, 0, %d)" % z)
    timed("move by half a view", "QR.heatView(%d, %d, %d)" % (z // 2, z // 2, z))
    timed("zoom to the middle, 64 x 64 cells", "QR.heatView(%d, %d, 64)" % (n // 2, n // 3))
    timed("the pair and r under the pointer", "var c = document.getElementById('heatmap'), r = c.getBoundingClientRect();"
          "c.dispatchEvent(new MouseEvent('mousemove', {clientX: r.left + r.width * 0.3, clientY: r.top + r.height * 0.6}))",
          "document.getElementById('cellinfo').dataset.shownAt")
    timed("back to the whole matrix", "QR.heatView(0, 0, %d)" % n)
    out.append("cell under the pointer: %s" % d.execute_script("return document.getElementById('cellinfo').textContent"))
    return out + memory_lines(b, before)


def cannot_start():
    """Why the browser cannot start here, or None when it starts."""
    if find_tools() is None:
        return "chromium, chromedriver or python3-selenium is missing"
    try:
        b = Browser(200, 200)
    except Exception as e:  # selenium's own errors, or the driver's
        return "the browser does not start here: %s" % (str(e).strip().split("\n")[0][:200])
    b.close()
    return None


def main(argv):
    why = cannot_start()
    if why:
        sys.stderr.write("report_browser.py: %s\n" % why)
        return 77
    if argv[1] == "shot":
        b = Browser(int(argv[4]), int(argv[5]))
        try:
            b.open(argv[2])
            time.sleep(0.5)
            b.d.save_screenshot(argv[3])
        finally:
            b.close()
        return 0
    if argv[1] in ("time", "heat"):
        b = Browser()
        try:
            for line in (measure if argv[1] == "time" else measure_heatmap)(b, argv[2]):
                print(line)
        finally:
            b.close()
        return 0
    sys.stderr.write(__doc__)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
