#!/usr/bin/env python3
"""What has an end on the page, in a real browser: holds for a while, the
clock's pause, today's sun and the log's older pages. Usage: statuspage_test.py
ZRL8 OUTPUT_DIR, as webpage_test.py, whose helpers it shares."""

import os
import subprocess
import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from browser import PageTest
from zrl8service import PROGRAM, serve, stop, switch_tim

OLD_ENTRIES = 120


class StatusPage(PageTest):
    PREFIX = "zrl8-status-"

    @classmethod
    def prepare(cls):
        with open(os.path.join(cls.dir, "Switch.tim"), "wb") as f:
            f.write(switch_tim({}))
        subprocess.run([PROGRAM, "extras", os.path.join(cls.dir, "Switch.tim"), "location", "52.52", "13.40"],
                       check=True, capture_output=True, env=dict(os.environ, HOME=cls.dir, XDG_CONFIG_HOME=cls.dir))
        # A history from before this start: older than anything switched now.
        os.makedirs(os.path.join(cls.dir, "state", "zrl8"))
        with open(os.path.join(cls.dir, "state", "zrl8", "history.log"), "w") as f:
            for i in range(OLD_ENTRIES):
                f.write(f"2020-01-01 00:{i // 60:02d}:{i % 60:02d}.000 00 {i % 256:02x} old{i}\n")

    @classmethod
    def ready(cls):
        return len(cls.rows()) == 8 and cls.browser.find_elements(By.CSS_SELECTOR, "#log li")

    @classmethod
    def rows(cls):
        return cls.browser.find_elements(By.CSS_SELECTOR, "#holds .hold")

    def last_pattern(self):
        with open(self.trace) as f:
            lines = f.read().split()
        return int(lines[-1], 16) if lines else 0

    def text_of(self, element_id):
        return self.browser.find_element(By.ID, element_id).text

    def test_hold_for_a_while_and_back_to_schedule(self):
        row = self.rows()[2]
        release = row.find_element(By.CSS_SELECTOR, "button.release")
        self.assertFalse(release.is_enabled())
        row.find_element(By.XPATH, ".//button[text()='15 min']").click()
        self.wait_for(lambda: self.last_pattern() & 0x04)
        self.wait_for(lambda: "on until " in row.find_element(By.CSS_SELECTOR, ".until").text)
        self.wait_for(lambda: release.is_enabled())
        release.click()
        self.wait_for(lambda: not self.last_pattern() & 0x04)
        self.wait_for(lambda: row.find_element(By.CSS_SELECTOR, ".until").text == "")
        self.assertEqual(self.text_of("hold-error"), "")

    def test_pause_shown_and_resumed(self):
        self.wait_for(lambda: self.text_of("pause-state") == "Not paused.")
        Select(self.browser.find_element(By.ID, "pause-for")).select_by_visible_text("3 hours")
        self.browser.find_element(By.ID, "pause-off").click()
        self.browser.find_element(By.ID, "pause-start").click()
        self.wait_for(lambda: self.text_of("pause-state").startswith("Paused until "))
        self.assertIn("its channels off", self.text_of("pause-state"))
        # A pause until a time of the past is refused, and said.
        Select(self.browser.find_element(By.ID, "pause-for")).select_by_visible_text("until …")
        until = self.browser.find_element(By.ID, "pause-until")
        self.browser.execute_script("arguments[0].value = '2001-01-01T08:00'", until)
        self.browser.find_element(By.ID, "pause-start").click()
        self.wait_for(lambda: "has passed" in self.text_of("pause-error"))
        self.browser.find_element(By.ID, "pause-resume").click()
        self.wait_for(lambda: self.text_of("pause-state") == "Not paused.")
        self.assertFalse(self.browser.find_element(By.ID, "pause-resume").is_enabled())

    def test_sun_of_today(self):
        self.wait_for(lambda: self.browser.find_element(By.ID, "sun-section").is_displayed())
        events = [item.text for item in self.browser.find_elements(By.CSS_SELECTOR, "#sun li")]
        self.assertEqual(len(events), 8)
        self.assertRegex(events[3], r"^sunrise \d\d:\d\d:\d\d$")

    def test_history_pages_back(self):
        items = lambda: self.browser.find_elements(By.CSS_SELECTOR, "#log li")
        older = self.browser.find_element(By.ID, "log-older")
        shown = len(items())
        self.assertLess(shown, OLD_ENTRIES)
        older.click()
        self.wait_for(lambda: len(items()) > shown)
        older.click()
        self.wait_for(lambda: "old0 " in items()[-1].text + " ")
        self.wait_for(lambda: self.text_of("log-end") == "No older switchings kept.")
        self.assertFalse(older.is_enabled())
        times = [item.get_attribute("data-time") for item in items()]
        self.assertEqual(times, sorted(times, reverse=True))
        self.assertEqual(len(set(times)), len(times))
        self.assertEqual(sum(1 for t in times if t.startswith("2020-")), OLD_ENTRIES)
        # A restarted service: the page reads the newest page again, and can page back again.
        port = self.base.rsplit(":", 1)[1]
        stop(type(self).service)
        type(self).service, _ = serve(self.dir, self.trace, "--http", "127.0.0.1:" + port, "--clock")
        self.wait_for(lambda: older.is_enabled(), timeout=20)
        self.assertEqual(self.text_of("log-end"), "")
        self.assertLess(len(items()), OLD_ENTRIES)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
