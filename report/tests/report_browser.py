"""Headless Chromium for the report's browser tests, its benchmark and the
docs' screenshots: Debian's chromium and chromedriver (or those named by
QUENLOR_CHROMIUM and QUENLOR_CHROMEDRIVER) through python3-selenium, with a
fresh profile and nothing that reaches out to the network.

  report_browser.py shot URL PNG WIDTH HEIGHT    screenshot of a page
  report_browser.py time INDEX.html              seconds until the table shows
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
        """URLs the browser asked for since the last call (DevTools log)."""
        urls = []
        for e in self.d.get_log("performance"):
            m = json.loads(e["message"])["message"]
            if m.get("method") == "Network.requestWillBeSent":
                urls.append(m["params"]["request"]["url"])
        return urls

    def console(self):
        return self.d.get_log("browser")

    def close(self):
        self.d.quit()
        shutil.rmtree(self.profile, ignore_errors=True)


def main(argv):
    if find_tools() is None:
        sys.stderr.write("report_browser.py: chromium, chromedriver or python3-selenium is missing\n")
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
    if argv[1] == "time":
        b = Browser()
        try:
            t0 = time.time()
            b.open(argv[2], ready=False)
            b.wait_ready(60)
            t = time.time() - t0
            shown = int(b.d.execute_script("return document.body.dataset.shownAt")) / 1000
            n = b.d.execute_script("return document.querySelectorAll('#rows tr').length")
            keys = b.d.execute_script("return Object.keys(window.QRD)")
            print("table on screen %.3f s after navigation began; all %d rows built after %.3f s; data loaded: %s"
                  % (shown, n, t, " ".join(keys)))
        finally:
            b.close()
        return 0
    sys.stderr.write(__doc__)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
