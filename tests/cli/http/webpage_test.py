#!/usr/bin/env python3
"""The page of `zrl8 serve --http` in a real browser: headless Chromium driven
by Selenium, against the built program on a free loopback port with the trace
driver. Usage: webpage_test.py ZRL8 OUTPUT_DIR (screenshots go there)."""

import json
import os
import socket
import struct
import sys
import tempfile
import time
import unittest
import urllib.request

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from browser import PageTest
from zrl8service import serve, stop, switch_tim

OUTPUT = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp()


class WebPage(PageTest):
    PREFIX = "zrl8-web-"

    @classmethod
    def prepare(cls):
        with open(os.path.join(cls.dir, "Switch.tim"), "wb") as f:
            # Channel 1 every day 08:00 to 17:00; channel 2 every day 20:00:00 to 20:00:30.
            f.write(switch_tim({0: [0, 0, 8, 0, 0, 0, 0, 17, 0, 0], 1: [0, 0, 20, 0, 0, 0, 0, 20, 0, 30]}))
        with open(os.path.join(cls.dir, "party.abl"), "wb") as f:
            # One step: channel 7 on for an hour.
            f.write(b"ZRL8" + struct.pack("<BBHHHH", 0x40, 0, 1, 0, 0, 0))

    @classmethod
    def ready(cls):
        return len(cls.buttons()) == 8 and cls.browser.find_elements(By.CSS_SELECTOR, "#timeline .bar")

    @classmethod
    def buttons(cls):
        return cls.browser.find_elements(By.CSS_SELECTOR, "#channels button.channel")

    def last_pattern(self, trace=None):
        with open(trace or self.trace) as f:
            lines = f.read().split()
        return int(lines[-1], 16) if lines else None

    def post(self, path, body):
        request = urllib.request.Request(self.base + path, data=json.dumps(body).encode(), method="POST",
                                         headers={"X-Requested-By": "zrl8", "Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=5) as answer:
            return json.load(answer)

    def pressed(self, channel):
        return self.buttons()[channel - 1].get_attribute("aria-pressed") == "true"

    def text_of(self, element_id):
        return self.browser.find_element(By.ID, element_id).text

    def live(self):
        return self.text_of("live") == "live"

    def hold_every_stream(self):
        """Opens push streams until the service refuses one; returns the open ones."""
        streams = []
        port = int(self.base.rsplit(":", 1)[1])
        while len(streams) <= 64:
            # From several loopback addresses: the service takes 16 connections from one.
            source = (f"127.0.0.{10 + len(streams) // 8}", 0)
            stream = socket.create_connection(("127.0.0.1", port), timeout=5, source_address=source)
            stream.sendall(b"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            answer = b""
            while b"\r\n" not in answer:
                answer += stream.recv(256)
            if not answer.startswith(b"HTTP/1.1 200"):
                stream.close()
                return streams
            streams.append(stream)
        raise AssertionError("the service takes any number of push streams")

    def test_1_click_switches_the_relay(self):
        before = self.last_pattern()
        self.assertFalse(before & 0x08)
        self.buttons()[3].click()
        self.wait_for(lambda: (self.last_pattern() or 0) & 0x08)
        self.wait_for(lambda: self.pressed(4))
        self.buttons()[3].click()
        self.wait_for(lambda: not (self.last_pattern() & 0x08))

    def test_2_a_change_elsewhere_shows_within_a_second(self):
        self.assertFalse(self.pressed(5))
        started = time.monotonic()
        self.post("/api/channels/5", {"on": True})
        self.wait_for(lambda: self.pressed(5), timeout=1)
        print(f"API change shown on the page after {1000 * (time.monotonic() - started):.0f} ms", file=sys.stderr)
        log = self.browser.find_element(By.ID, "log").text
        self.assertIn("web", log)
        self.post("/api/channels/5", {"on": False})
        self.wait_for(lambda: not self.pressed(5), timeout=1)

    def test_3_timeline_bars_at_their_places(self):
        svg = self.browser.find_element(By.CSS_SELECTOR, "#timeline svg")
        box = svg.rect
        view_width = self.browser.execute_script("return arguments[0].viewBox.baseVal.width", svg)
        scale = box["width"] / view_width
        bars = self.browser.find_elements(By.CSS_SELECTOR, "#timeline .bar")
        channel1 = [b for b in bars if b.get_attribute("data-channel") == "1"]
        channel2 = [b for b in bars if b.get_attribute("data-channel") == "2"]
        self.assertGreaterEqual(len(channel1), 6)
        self.assertEqual(len(channel2), 7)
        label, day = 120, 120  # the picture's label column and day width
        for bar in channel1:
            start, end = bar.get_attribute("data-start"), bar.get_attribute("data-end")
            day_index = [d for d in range(7) if bar.rect["x"] - box["x"] >= (label + d * day) * scale - 1][-1]
            if start.endswith("08:00:00"):
                self.assertAlmostEqual((bar.rect["x"] - box["x"]) / scale, label + day_index * day + day * 8 / 24,
                                       delta=1.5)
            if start.endswith("08:00:00") and end.endswith("17:00:00"):
                self.assertAlmostEqual(bar.rect["width"] / scale, day * 9 / 24, delta=1.5)
        # Channel 1's bars lie in its row, above channel 2's.
        self.assertLess(channel1[0].rect["y"], channel2[0].rect["y"])
        # A tap on a bar tells its times to the second.
        channel2[0].click()
        info = self.browser.find_element(By.ID, "bar-info").text
        self.assertRegex(info, r"on from \d{4}-\d\d-\d\d 20:00:00 to \d{4}-\d\d-\d\d 20:00:30")
        items = self.browser.find_elements(By.CSS_SELECTOR, "#next li")
        self.assertEqual(len(items), 20)
        for item in items:
            self.assertRegex(item.text, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d · Channel [12] \([12]\) (on|off)$")

    def test_4_keyboard(self):
        # A fresh page, so that Tab starts from its top.
        self.browser.get(self.base + "/")
        self.wait_for(lambda: len(self.buttons()) == 8)
        self.browser.find_element(By.TAG_NAME, "body").send_keys(Keys.TAB)
        active = self.browser.switch_to.active_element
        self.assertEqual(active.get_attribute("data-channel"), "1")
        active.send_keys(Keys.TAB)
        active = self.browser.switch_to.active_element
        self.assertEqual(active.get_attribute("data-channel"), "2")
        was_on = self.pressed(2)
        active.send_keys(Keys.SPACE)
        self.wait_for(lambda: self.pressed(2) != was_on)
        self.wait_for(lambda: bool(self.last_pattern() & 0x02) != was_on)
        self.browser.switch_to.active_element.send_keys(Keys.SPACE)
        self.wait_for(lambda: self.pressed(2) == was_on)

    def test_45_program_from_the_page(self):
        self.wait_for(lambda: self.browser.find_elements(By.CSS_SELECTOR, "#programs li button"))
        item = self.browser.find_element(By.CSS_SELECTOR, "#programs li")
        self.assertIn("party.abl", item.text)
        item.find_element(By.XPATH, ".//button[text()='Play once']").click()
        self.wait_for(lambda: (self.last_pattern() or 0) & 0x40)
        self.wait_for(lambda: self.pressed(7))
        run = self.browser.find_element(By.ID, "program-run")
        self.wait_for(lambda: "party.abl: playing, step 1 of 1" in run.text)
        self.assertRegex(run.text, r"\d+\.\d s left in the step")

    def test_47_a_program_made_on_the_page_plays(self):
        # Three steps made on the page, the middle one removed and the last moved up: saved as the
        # window's file, then played: the trace shows channels 1 and 3, then channel 2.
        self.wait_for(lambda: self.browser.find_elements(By.CSS_SELECTOR, "#program-choice option"))
        editor = self.browser.find_element(By.ID, "program-editor")
        editor.find_element(By.ID, "program-name").send_keys("lights.abl")
        rows = lambda: editor.find_elements(By.CSS_SELECTOR, "#program-steps li")
        add = editor.find_element(By.ID, "step-add")
        add.click()
        add.click()
        self.assertEqual(len(rows()), 3)

        def make(row, channels, seconds):
            for channel in channels:
                row.find_element(By.XPATH, f".//input[@data-channel='{channel}']/..").click()
            field = row.find_element(By.CSS_SELECTOR, "input[type=number]")
            field.clear()
            field.send_keys(seconds)

        make(rows()[0], [1, 3], "0.3")
        make(rows()[1], [8], "5")
        make(rows()[2], [2], "0.25")
        rows()[1].find_element(By.CSS_SELECTOR, "button[aria-label='Remove step 2']").click()
        rows()[1].find_element(By.CSS_SELECTOR, "button[aria-label='Move step 2 up']").click()
        self.assertEqual(self.browser.find_element(By.CSS_SELECTOR, "#program-steps li input[type=checkbox]")
                         .accessible_name, "Channel 1")
        editor.find_element(By.ID, "program-save").click()
        self.wait_for(lambda: "Saved lights.abl, 2 steps." in self.text_of("program-editor-message"))
        with open(os.path.join(self.dir, "lights.abl"), "rb") as f:
            self.assertEqual(f.read(), b"ZRL8" + struct.pack("<BBHHHH", 0x02, 0, 0, 0, 0, 250)
                             + struct.pack("<BBHHHH", 0x05, 0, 0, 0, 0, 300))
        self.wait_for(lambda: "lights.abl" in self.text_of("programs"))

        # A wrong time is said beside the form and nothing is sent.
        field = rows()[0].find_element(By.CSS_SELECTOR, "input[type=number]")
        field.clear()
        field.send_keys("-1")
        editor.find_element(By.ID, "program-save").click()
        self.wait_for(lambda: "Step 1" in self.text_of("program-editor-message"))
        field.clear()
        field.send_keys("0.25")

        with open(self.trace) as f:
            start = len(f.read().split("\n"))
        editor.find_element(By.ID, "program-play").click()

        def shown():
            with open(self.trace) as f:
                lines = f.read().split("\n")[start - 1:]
            return [int(line.split()[-1], 16) & 0x07 for line in lines if " 0x378 " in line]

        self.wait_for(lambda: 0x02 in shown() and 0x05 in shown()[shown().index(0x02):])
        self.wait_for(lambda: "lights.abl: stopped" in self.text_of("program-run")
                      or "No program" in self.text_of("program-run"))

    def test_46_extras_from_the_page(self):
        # A holiday typed in the words of `zrl8 extras` takes channel 2's bars off the week; its
        # Remove button brings them back; a wrong change is said and changes nothing.
        field = self.browser.find_element(By.ID, "extras-command")
        channel2 = lambda: [b for b in self.browser.find_elements(By.CSS_SELECTOR, "#timeline .bar")
                            if b.get_attribute("data-channel") == "2"]
        self.wait_for(lambda: channel2())
        field.send_keys("holiday 2000-01-01 2099-12-31 2" + Keys.ENTER)
        self.wait_for(lambda: "holiday 1: 2000-01-01 to 2099-12-31 channel 2 off"
                      in self.browser.find_element(By.ID, "extras").text)
        self.wait_for(lambda: not channel2())
        field.send_keys("random 9 5" + Keys.ENTER)
        self.wait_for(lambda: self.browser.find_element(By.ID, "extras-error").text)
        self.assertEqual(len(self.browser.find_elements(By.CSS_SELECTOR, "#extras li")), 1)
        self.browser.find_element(By.CSS_SELECTOR, "#extras li button").click()
        self.wait_for(lambda: "No extras" in self.browser.find_element(By.ID, "extras").text)
        self.wait_for(lambda: channel2())

    def test_5_screenshots(self):
        os.makedirs(OUTPUT, exist_ok=True)
        for width in (1280, 375):
            self.browser.set_window_size(width, 1000)
            height = self.browser.execute_script("return document.documentElement.scrollHeight")
            self.browser.set_window_size(width, min(max(height, 600), 4000))
            time.sleep(0.3)  # the layout settles after a resize; only the picture waits on it
            inner = self.browser.execute_script("return window.innerWidth")
            overflow = self.browser.execute_script("return document.documentElement.scrollWidth")
            self.assertLessEqual(overflow, inner, f"the page is wider than {width} px")
            self.browser.save_screenshot(os.path.join(OUTPUT, f"page-{width}.png"))
        self.browser.set_window_size(1280, 1000)


    def test_6_a_refused_page_shows_the_relays_and_comes_back(self):
        # The 33rd page gets no pushes: it still shows the relays as they are, says why it is not
        # live, and becomes live once a place is free.
        self.post("/api/channels/6", {"on": True})
        first = self.browser.current_window_handle
        streams = self.hold_every_stream()
        self.addCleanup(self.browser.switch_to.window, first)
        self.addCleanup(self.browser.close)
        try:
            self.browser.switch_to.new_window("tab")
            self.browser.get(self.base + "/")
            self.wait_for(lambda: "too many open pages" in self.text_of("push-error"))
            self.wait_for(lambda: len(self.buttons()) == 8)
            self.assertTrue(self.pressed(6))
            self.assertFalse(self.live())
        finally:
            for stream in streams:
                stream.close()
        self.wait_for(self.live, timeout=40)  # the retries have backed off to a few seconds by now
        self.assertEqual(self.text_of("push-error"), "")
        self.post("/api/channels/6", {"on": False})
        self.wait_for(lambda: not self.pressed(6))

    def test_7_a_restarted_service_shows_its_own_state(self):
        # Before: a program plays and the log has a change from the web. The service restarts with
        # channel 3 on the clock too: the page shows no program, the log read again and the new week.
        self.post("/api/program/play", {"file": "party.abl"})
        self.wait_for(lambda: "party.abl: playing" in self.text_of("program-run"))
        self.post("/api/channels/5", {"on": True})
        self.wait_for(lambda: "web" in self.text_of("log") and self.pressed(5))
        port = self.base.rsplit(":", 1)[1]
        stop(type(self).service)
        with open(os.path.join(self.dir, "Switch.tim"), "wb") as f:
            f.write(switch_tim({0: [0, 0, 8, 0, 0, 0, 0, 17, 0, 0], 2: [0, 0, 1, 0, 0, 0, 0, 2, 0, 0]}))
        type(self).service, _ = serve(self.dir, self.trace, "--http", "127.0.0.1:" + port, "--clock")
        self.wait_for(lambda: self.text_of("program-run") == "No program running.", timeout=20)
        self.wait_for(lambda: self.browser.find_elements(By.CSS_SELECTOR, "#timeline .bar[data-channel='3']"))
        self.wait_for(self.live)
        # The log is read again: the new start on top, what came before kept beneath it, once.
        entries = [item.text for item in self.browser.find_elements(By.CSS_SELECTOR, "#log li")]
        sources = [entry.split()[2] for entry in entries]
        self.assertEqual(sources[0], "start")
        self.assertEqual(sources.count("start"), 2)
        self.assertIn("web on 5", self.text_of("log"))
        self.assertFalse(self.pressed(5))

    def test_8_a_login_in_the_address_switches(self):
        directory = tempfile.mkdtemp(prefix="login-", dir=self.dir)
        trace = os.path.join(directory, "port.trace")
        password = os.path.join(directory, "web.pw")
        with open(os.open(password, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write("anna:s3cret\n")
        service, port = serve(directory, trace, "--http", "127.0.0.1:0", "--http-password-file", password)
        try:
            self.browser.get(f"http://anna:s3cret@127.0.0.1:{port}/")
            self.wait_for(lambda: len(self.buttons()) == 8 and self.live())
            self.buttons()[2].click()
            self.wait_for(lambda: (self.last_pattern(trace) or 0) & 0x04)
            self.wait_for(lambda: self.pressed(3))
            self.assertEqual(self.text_of("command-error"), "")
        finally:
            stop(service)
            self.browser.get(self.base + "/")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
