"""The headless Chromium the page tests drive, and the service it looks at."""

import os
import shutil
import tempfile
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

from zrl8service import serve, stop


def chromium():
    """A headless Chromium, 1280 by 1000 px; quit() ends it and its driver."""
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--no-proxy-server", "--window-size=1280,1000"):
        options.add_argument(argument)
    binary = shutil.which("chromium")
    if binary:
        options.binary_location = binary
    return webdriver.Chrome(options=options, service=Service(executable_path=shutil.which("chromedriver")))


class PageTest(unittest.TestCase):
    """A class of tests on one page: `zrl8 serve --http --clock` in a folder of
    its own (cls.dir, the trace in cls.trace) and a browser on it (cls.browser,
    cls.base). A class writes its files in prepare() and says in ready() when
    the page shows what its tests need."""

    PREFIX = "zrl8-page-"

    @classmethod
    def prepare(cls):
        pass

    @classmethod
    def ready(cls):
        return True

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix=cls.PREFIX)
        cls.addClassCleanup(shutil.rmtree, cls.dir, ignore_errors=True)
        cls.trace = os.path.join(cls.dir, "port.trace")
        cls.prepare()
        cls.service, port = serve(cls.dir, cls.trace, "--http", "127.0.0.1:0", "--clock")
        # A test may restart the service: the one running at the end is stopped.
        cls.addClassCleanup(lambda: stop(cls.service))
        cls.base = f"http://127.0.0.1:{port}"
        cls.browser = chromium()
        cls.addClassCleanup(cls.browser.quit)
        cls.browser.get(cls.base + "/")
        cls.wait_for(cls.ready)

    @classmethod
    def wait_for(cls, condition, timeout=10):
        return WebDriverWait(cls.browser, timeout, poll_frequency=0.02).until(lambda _: condition())
