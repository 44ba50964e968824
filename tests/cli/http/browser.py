"""The headless Chromium the page tests drive."""

import shutil

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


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
