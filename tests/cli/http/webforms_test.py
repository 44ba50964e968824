#!/usr/bin/env python3
"""The page's forms for switch points and clock extras in headless Chromium,
against the built program with the trace driver, as webpage_test.py runs it.
Usage: webforms_test.py ZRL8 OUTPUT_DIR (screenshots go there)."""

import json
import os
import sys
import tempfile
import unittest
import urllib.request

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from browser import PageTest
from zrl8service import switch_tim

OUTPUT = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp()
PHONE_WIDTH = 375
TOUCH = 44


class WebForms(PageTest):
    PREFIX = "zrl8-forms-"

    @classmethod
    def prepare(cls):
        cls.tim = os.path.join(cls.dir, "Switch.tim")
        with open(cls.tim, "wb") as f:
            # Channel 1 every day 08:00 to 17:00.
            f.write(switch_tim({0: [0, 0, 8, 0, 0, 0, 0, 17, 0, 0]}))

    @classmethod
    def ready(cls):
        return cls.browser.find_elements(By.CSS_SELECTOR, "#extras-forms details form[class] select")

    def get(self, path):
        with urllib.request.urlopen(self.base + path, timeout=5) as answer:
            return json.load(answer)

    def post(self, path, body):
        request = urllib.request.Request(self.base + path, data=json.dumps(body).encode(), method="POST",
                                         headers={"X-Requested-By": "zrl8", "Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=5) as answer:
            return json.load(answer)

    def points_of(self, channel):
        return [(p["index"], p["on"], p["off"]) for p in self.get("/api/points")["points"] if p["channel"] == channel]

    def extras_text(self):
        return [item["text"] for item in self.get("/api/extras")["items"]]

    def set_value(self, control, value):
        """Date and time pickers take keys in the browser's locale; the value is the same everywhere."""
        self.browser.execute_script(
            "arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('change'))", control, value)

    def open(self, selector):
        details = self.browser.find_element(By.CSS_SELECTOR, selector)
        if not details.get_attribute("open"):
            details.find_element(By.TAG_NAME, "summary").click()
        return details

    def channel_block(self, channel):
        return self.open(f"#points details[data-channel='{channel}']")

    def kind_form(self, title):
        for details in self.browser.find_elements(By.CSS_SELECTOR, "#extras-forms details"):
            if details.find_element(By.TAG_NAME, "summary").text == title:
                if not details.get_attribute("open"):
                    details.find_element(By.TAG_NAME, "summary").click()
                return details.find_element(By.TAG_NAME, "form")
        raise AssertionError(f"no form for {title}")

    def fill_end(self, form, end, month, day, time, every_hour=False):
        Select(form.find_element(By.NAME, f"{end}-month")).select_by_value(month)
        Select(form.find_element(By.NAME, f"{end}-day")).select_by_value(day)
        self.set_value(form.find_element(By.NAME, f"{end}-time"), time)
        hour = form.find_element(By.NAME, f"{end}-every-hour")
        if hour.is_selected() != every_hour:
            hour.click()

    def tick(self, form, name, values):
        """Leaves exactly the boxes named values ticked, clicking those that differ."""
        self.browser.execute_script("""
            for (const box of arguments[0].querySelectorAll(`input[name="${arguments[1]}"]`))
              if (box.checked !== arguments[2].includes(box.value)) box.click();
        """, form, name, sorted(values))

    def listing(self, channel):
        return self.browser.execute_script(
            "return [...document.querySelectorAll(`#points details[data-channel='${arguments[0]}'] .point-list li`)]"
            ".map((item) => item.innerText)", channel)

    def test_1_points_listed_in_words(self):
        block = self.channel_block(1)
        self.wait_for(lambda: self.listing(1) and self.listing(1)[0].startswith("every day 08:00 → every day 17:00"))
        self.assertIn("1 point", block.find_element(By.TAG_NAME, "summary").text)

    def test_2_add_edit_clear_a_point(self):
        block = self.channel_block(3)
        form = block.find_element(By.TAG_NAME, "form")
        self.fill_end(form, "on", "*", "mon", "08:00")
        self.fill_end(form, "off", "*", "mon", "17:00:30")
        form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        self.wait_for(lambda: self.points_of(3) == [(1, "mon 08:00:00", "mon 17:00:30")])
        self.wait_for(lambda: self.listing(3)[0].startswith("Mon 08:00 → Mon 17:00:30"))

        block.find_element(By.XPATH, ".//li//button[text()='Edit']").click()
        self.assertEqual(Select(form.find_element(By.NAME, "on-day")).first_selected_option.get_attribute("value"),
                         "mon")
        self.assertEqual(form.find_element(By.NAME, "off-time").get_attribute("value"), "17:00:30")
        self.fill_end(form, "on", "*", "mon", "00:15", every_hour=True)
        self.fill_end(form, "off", "dec", "*", "17:00:30")
        form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        self.wait_for(lambda: self.points_of(3) == [(1, "mon *:15:00", "dec 17:00:30")])
        self.wait_for(lambda: self.listing(3)[0].startswith("Mon every hour at :15 → Dec every day 17:00:30"))
        self.assertEqual(form.find_element(By.CSS_SELECTOR, "button[type=submit]").text, "Add point")

        block.find_element(By.XPATH, ".//li//button[text()='Clear']").click()
        self.wait_for(lambda: self.points_of(3) == [])
        self.wait_for(lambda: self.listing(3) == ["No points."])
        self.assertEqual(self.points_of(1), [(1, "08:00:00", "17:00:00")])

    def test_3_a_refused_point_is_said_and_changes_nothing(self):
        # The point in the form went meanwhile: the service's words show beside the form.
        self.post("/api/points", {"args": ["add", "4", "--on", "09:00", "--off", "10:00"]})
        self.post("/api/points", {"args": ["add", "4", "--on", "11:00", "--off", "12:00"]})
        block = self.channel_block(4)
        self.browser.execute_script("document.dispatchEvent(new Event('visibilitychange'))")
        self.wait_for(lambda: len(self.listing(4)) == 2)
        block.find_elements(By.XPATH, ".//li//button[text()='Edit']")[1].click()
        self.post("/api/points", {"args": ["clear", "4", "2"]})
        with open(self.tim, "rb") as f:
            before = f.read()
        form = block.find_element(By.TAG_NAME, "form")
        form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        error = form.find_element(By.CSS_SELECTOR, ".form-error")
        self.wait_for(lambda: "there is no point 2" in error.text)
        with open(self.tim, "rb") as f:
            self.assertEqual(f.read(), before)
        # The table is read again: the form now adds, and keeps what was typed.
        self.wait_for(lambda: len(self.listing(4)) == 1)
        self.assertEqual(form.find_element(By.CSS_SELECTOR, "button[type=submit]").text, "Add point")
        self.assertEqual(form.find_element(By.NAME, "on-time").get_attribute("value"), "11:00:00")
        self.assertIn("there is no point 2", error.text)
        self.post("/api/points", {"args": ["clear", "4", "1"]})

    def test_4_each_kind_of_extra(self):
        sun = self.kind_form("Sun point")
        events = [o.get_attribute("value") for o in Select(sun.find_element(By.NAME, "on-event")).options]
        self.assertEqual(events, [*self.get("/api/extras/events")["events"], "clock"])
        self.assertIn("astronomical-dusk", events)
        self.tick(sun, "channel", {"1", "2"})
        Select(sun.find_element(By.NAME, "on-event")).select_by_value("nautical-dusk")
        offset = sun.find_element(By.NAME, "on-offset")
        offset.clear()
        offset.send_keys("-15")
        sun.find_element(By.CSS_SELECTOR, "input[name='on-earliest-none']").click()
        self.set_value(sun.find_element(By.NAME, "on-earliest"), "17:00")
        Select(sun.find_element(By.NAME, "off-event")).select_by_value("clock")
        self.set_value(sun.find_element(By.NAME, "off-time"), "23:00:00")
        self.tick(sun, "day", {"mon", "tue", "wed", "thu", "fri"})
        self.tick(sun, "month", {"1", "2", "3"})
        # No location yet: the service refuses, and its words show beside the form.
        sun.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        error = sun.find_element(By.CSS_SELECTOR, ".form-error")
        self.wait_for(lambda: "need a location" in error.text)
        self.assertEqual(self.extras_text(), [])

        location = self.kind_form("Location")
        for name, value in (("latitude", "-33.9"), ("longitude", "18.4")):
            location.find_element(By.NAME, name).clear()
            location.find_element(By.NAME, name).send_keys(value)
        location.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        self.wait_for(lambda: self.extras_text() == ["location -33.9 18.4"])

        sun.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        self.wait_for(lambda: error.text == "")
        sun_line = "channel {} on nautical-dusk-15m not before 17:00:00 off 23:00:00 mon-fri months 1-3"
        self.assertEqual(self.extras_text()[1:], [f"sun 1: {sun_line.format(1)}", f"sun 2: {sun_line.format(2)}"])

        holiday = self.kind_form("Holiday")
        self.tick(holiday, "channel", {"4"})
        self.set_value(holiday.find_element(By.NAME, "from"), "2026-12-24")
        self.set_value(holiday.find_element(By.NAME, "to"), "2027-01-02")
        Select(holiday.find_element(By.NAME, "like")).select_by_value("sat")
        holiday.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        self.wait_for(lambda: "holiday 1: 2026-12-24 to 2027-01-02 channel 4 like sat" in self.extras_text())
        holiday.find_element(By.NAME, "yearly").click()
        Select(holiday.find_element(By.NAME, "like")).select_by_value("")
        holiday.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        self.wait_for(lambda: "holiday 2: 12-24 to 01-02 yearly channel 4 off" in self.extras_text())

        random = self.kind_form("Random minutes")
        Select(random.find_element(By.NAME, "channel")).select_by_value("5")
        random.find_element(By.NAME, "minutes").clear()
        random.find_element(By.NAME, "minutes").send_keys("12")
        random.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        self.wait_for(lambda: "random: channel 5 by up to 12 min" in self.extras_text())
        # The listing on the page is the service's, with its remove buttons.
        self.wait_for(lambda: "random: channel 5 by up to 12 min" in self.browser.find_element(By.ID, "extras").text)
        item = [li for li in self.browser.find_elements(By.CSS_SELECTOR, "#extras li") if li.text.startswith("random")]
        item[0].find_element(By.TAG_NAME, "button").click()
        self.wait_for(lambda: not any(line.startswith("random") for line in self.extras_text()))

    def test_5_this_devices_location(self):
        self.browser.execute_cdp_cmd("Browser.grantPermissions", {"origin": self.base, "permissions": ["geolocation"]})
        self.browser.execute_cdp_cmd("Emulation.setGeolocationOverride",
                                     {"latitude": 48.208176, "longitude": 16.373819, "accuracy": 10})
        location = self.kind_form("Location")
        location.find_element(By.XPATH, ".//button[text()=\"Use this device's location\"]").click()
        self.wait_for(lambda: location.find_element(By.NAME, "latitude").get_attribute("value") == "48.2082")
        self.assertEqual(location.find_element(By.NAME, "longitude").get_attribute("value"), "16.3738")

    def test_6_made_for_a_phone(self):
        self.browser.set_window_size(PHONE_WIDTH, 1000)
        self.addCleanup(self.browser.set_window_size, 1280, 1000)
        for details in self.browser.find_elements(By.CSS_SELECTOR, ".forms details"):
            if not details.get_attribute("open"):
                details.find_element(By.TAG_NAME, "summary").click()
        # Every control a finger hits: its own box, or for a tick box the label around it.
        sizes = self.browser.execute_script("""
            const hit = (c) => c.type === 'checkbox' ? c.closest('label') : c;
            return [...document.querySelectorAll('.forms input, .forms select, .forms button, .forms summary')]
              .map((c) => [c.name || c.textContent, hit(c).getBoundingClientRect(),
                           c.matches('input, select') ? c.labels.length : 1]);
        """)
        self.assertTrue(sizes)
        for name, box, labels in sizes:
            self.assertGreaterEqual(box["height"], TOUCH, name)
            self.assertGreaterEqual(box["width"], TOUCH, name)
            self.assertGreaterEqual(labels, 1, f"{name} has no label")
        self.assertLessEqual(self.browser.execute_script("return document.documentElement.scrollWidth"),
                             self.browser.execute_script("return window.innerWidth"))
        os.makedirs(OUTPUT, exist_ok=True)
        height = self.browser.execute_script("return document.documentElement.scrollHeight")
        self.browser.set_window_size(PHONE_WIDTH, min(height, 8000))
        self.browser.save_screenshot(os.path.join(OUTPUT, "forms-375.png"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
