#!/usr/bin/env python3
"""The live `zrl8 serve --http` against its description, docs/openapi.json:
every read and the changes that harm nothing in a folder of the test's own,
errors included, answer a status the description lists for that call, with a
body its schema takes; every path the router knows is described, with the
methods the service allows there. Usage: openapi_test.py ZRL8 OPENAPI_JSON."""

import copy
import http.client
import json
import os
import re
import shutil
import struct
import sys
import tempfile
import unittest

import jsonschema

from zrl8service import serve, stop, switch_tim

DESCRIPTION = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
    os.path.dirname(__file__), "../../../docs/openapi.json")
SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../src/cli")

# The page and its scripts and stylesheets.
PAGE_FILES = ["/", "/index.html", "/app.js", "/style.css", "/forms.js", "/forms.css", "/points.js", "/extras.js", "/programs.js",
              "/status.js", "/status.css"]

# Every path the router answers, as a client would write it.
ROUTER_PATHS = PAGE_FILES + [
                "/api/state", "/api/events", "/api/channels/1", "/api/channels/8", "/api/pattern", "/api/next",
                "/api/week", "/api/week.svg", "/api/extras",
                "/api/points", "/api/log", "/api/programs", "/api/program", "/api/program/play",
                "/api/program/pause", "/api/program/stop", "/api/clock/pause", "/api/clock/resume",
                "/api/programs/party.abl", "/api/sun", "/api/extras/events"]

CHANGE = {"X-Requested-By": "zrl8"}


def openapi_to_json_schema(node):
    """OpenAPI 3.0's "nullable" as JSON Schema says it."""
    if isinstance(node, dict):
        node = {key: openapi_to_json_schema(value) for key, value in node.items()}
        if node.pop("nullable", False) and "type" in node:
            node["type"] = [node["type"], "null"]
        return node
    if isinstance(node, list):
        return [openapi_to_json_schema(item) for item in node]
    return node


class Description:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            self.doc = json.load(f)
        self.components = openapi_to_json_schema(self.doc["components"])
        self.templates = [(re.compile("^" + re.sub(r"\\\{[^}]+\\\}", "[^/]+", re.escape(p)) + "$"), p)
                          for p in self.doc["paths"]]

    def template(self, path):
        for pattern, template in self.templates:
            if pattern.match(path):
                return template
        return None

    def methods(self, template):
        return {m for m in self.doc["paths"][template] if m in ("get", "head", "post", "put", "delete")}

    def response(self, template, method, status):
        operation = self.doc["paths"][template].get("get" if method == "head" else method)
        if operation is None:
            return None
        answer = operation["responses"].get(str(status))
        if answer and "$ref" in answer:
            answer = self.doc["components"]["responses"][answer["$ref"].rsplit("/", 1)[1]]
        return answer

    def validate(self, schema, instance):
        whole = dict(openapi_to_json_schema(copy.deepcopy(schema)), components=self.components)
        jsonschema.Draft4Validator(whole).validate(instance)


class OpenApi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.description = Description(DESCRIPTION)
        cls.dir = tempfile.mkdtemp(prefix="zrl8-openapi-")
        cls.trace = os.path.join(cls.dir, "port.trace")
        with open(os.path.join(cls.dir, "Switch.tim"), "wb") as f:
            f.write(switch_tim({0: [0, 0, 8, 0, 0, 0, 0, 17, 0, 0]}))
        with open(os.path.join(cls.dir, "party.abl"), "wb") as f:
            f.write(b"ZRL8" + struct.pack("<BBHHHH", 0x40, 0, 1, 0, 0, 0))
        cls.service, cls.port = serve(cls.dir, cls.trace, "--http", "127.0.0.1:0", "--clock")
        cls.checked = set()

    @classmethod
    def tearDownClass(cls):
        stop(cls.service)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def call(self, method, path, body=None, headers=None, expect=None):
        """Makes the call and holds its answer to the description; returns the answer's JSON (or None)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            data = json.dumps(body).encode() if isinstance(body, (dict, list)) else body
            connection.request(method, path, body=data, headers=headers or {})
            reply = connection.getresponse()
            status, content_type, raw = reply.status, reply.getheader("Content-Type", ""), reply.read()
        finally:
            connection.close()
        where = f"{method} {path} -> {status} {raw[:200]!r}"
        template = self.description.template(path.split("?")[0])
        self.assertIsNotNone(template, f"{where}: the description has no such path")
        operation = method.lower()
        if expect is not None:
            self.assertEqual(status, expect, where)
        if operation not in self.description.methods(template) | {"head"}:
            # A method the path does not take has no operation to list its answer.
            self.assertEqual(status, 405, where)
            answer = self.description.doc["components"]["responses"]["E405"]
        else:
            answer = self.description.response(template, operation, status)
            type(self).checked.add((template, "get" if operation == "head" else operation))
        self.assertIsNotNone(answer, f"{where}: the description lists no {status} for {method} {template}")
        content = answer.get("content", {})
        if method == "HEAD" or status == 204:
            self.assertEqual(raw, b"", where)
            return None
        media = content_type.split(";")[0].strip()
        self.assertIn(media, content, f"{where}: {content_type} is not described")
        if media != "application/json":
            return None
        parsed = json.loads(raw)
        try:
            self.description.validate(content[media]["schema"], parsed)
        except jsonschema.ValidationError as error:
            self.fail(f"{where}: {error.message} at {list(error.absolute_path)}")
        return parsed

    def test_1_reads(self):
        for path in PAGE_FILES + ["/api/state", "/api/channels/3", "/api/pattern",
                     "/api/next", "/api/next?n=3&from=2026-03-29%2000:00:00", "/api/week",
                     "/api/week?from=2026-03-23", "/api/week.svg", "/api/extras", "/api/points", "/api/log",
                     "/api/log?n=2", "/api/programs", "/api/program"]:
            with self.subTest(path=path):
                self.call("GET", path, expect=200)
                self.call("HEAD", path, expect=200)
        self.call("HEAD", "/api/events", expect=200)

    def test_2_changes(self):
        channel = "/api/channels/3"
        self.assertTrue(self.call("POST", channel, {"on": True}, CHANGE, 200)["on"])
        self.assertEqual(self.call("POST", channel, {"on": True, "for": 600}, CHANGE, 200)["channel"], 3)
        self.assertIn("until", self.call("GET", channel, expect=200))
        self.call("POST", channel, {"release": True}, CHANGE, 200)
        self.assertEqual(self.call("POST", channel, {"name": "Porch"}, CHANGE, 200)["name"], "Porch")
        self.assertEqual(self.call("POST", "/api/pattern", {"pattern": 5}, CHANGE, 200), {"pattern": 5})
        self.call("POST", "/api/extras", {"args": ["location", "52.52", "13.405"]}, CHANGE, 200)
        extras = self.call("POST", "/api/extras", {"args": ["sun", "2", "--on", "sunset", "--off", "23:00"]},
                           CHANGE, 200)
        self.assertEqual(len(extras["items"]), 2)
        self.call("POST", "/api/points", {"args": ["add", "2", "--on", "mon 08:00:00", "--off", "mon 09:00:00"]},
                  CHANGE, 200)
        paused = self.call("POST", "/api/clock/pause", {"for": 3600, "off": True}, CHANGE, 200)
        self.assertTrue(paused["clock"]["paused"])
        self.call("POST", "/api/clock/pause", {"until": "2099-01-01 00:00:00"}, CHANGE, 200)
        self.assertFalse(self.call("POST", "/api/clock/resume", None, CHANGE, 200)["clock"]["paused"])
        self.assertEqual(self.call("POST", "/api/program/play", {"file": "party.abl"}, CHANGE, 200)["file"],
                         "party.abl")
        self.assertEqual(self.call("POST", "/api/program/pause", None, CHANGE, 200)["state"], "paused")
        self.assertEqual(self.call("POST", "/api/program/stop", None, CHANGE, 200)["state"], "stopped")
        log = self.call("GET", "/api/log", expect=200)["log"]
        self.assertTrue(log, "the changes above switched relays")

    def test_3_errors(self):
        cases = [("GET", "/api/channels/9", None, None, 404),
                 ("POST", "/api/channels/3", {"on": True}, None, 403),
                 ("POST", "/api/channels/3", {"on": "yes"}, CHANGE, 400),
                 ("POST", "/api/pattern", {"pattern": 300}, CHANGE, 400),
                 ("POST", "/api/state", {}, CHANGE, 405),
                 ("GET", "/api/program/play", None, None, 405),
                 ("GET", "/api/next?n=0", None, None, 400),
                 ("GET", "/api/week?from=tomorrow", None, None, 400),
                 ("POST", "/api/points", {"args": ["bogus"]}, CHANGE, 400),
                 ("POST", "/api/extras", {"args": []}, CHANGE, 400),
                 ("POST", "/api/clock/pause", {"for": 0}, CHANGE, 400),
                 ("POST", "/api/program/play", {"file": "missing.abl"}, CHANGE, 404),
                 ("POST", "/api/program/pause", None, CHANGE, 409)]
        for method, path, body, headers, status in cases:
            with self.subTest(call=f"{method} {path} {body}"):
                self.assertIn("error", self.call(method, path, body, headers, status))

    def test_4_program_files(self):
        program = {"steps": [{"pattern": 5, "ms": 1500}, {"pattern": 0, "ms": 250}]}
        self.call("PUT", "/api/programs/new.abl", program, CHANGE)
        self.assertEqual(self.call("GET", "/api/programs/new.abl", expect=200), program)
        self.call("DELETE", "/api/programs/new.abl", None, CHANGE)

    def test_5_sun_events(self):
        self.assertIn("sunset", self.call("GET", "/api/extras/events", expect=200)["events"])

    def test_5_sun(self):
        self.call("POST", "/api/extras", {"args": ["location", "52.52", "13.405"]}, CHANGE, 200)
        sun = self.call("GET", "/api/sun", expect=200)
        self.assertIn("sunrise", [event["event"] for event in sun["events"]])

    def test_6_every_path_is_described_with_its_methods(self):
        unknown = self.options("/api/nothing")
        self.assertIsNone(unknown, "an unknown path is answered")
        for path in ROUTER_PATHS:
            with self.subTest(path=path):
                template = self.description.template(path)
                self.assertIsNotNone(template, f"{path}: the description has no such path")
                allowed = self.options(path)
                self.assertIsNotNone(allowed, f"{path}: described, but the service does not answer it")
                described = {m.upper() for m in self.description.methods(template)}
                if "GET" in described:
                    described.add("HEAD")
                self.assertEqual(allowed, described | {"OPTIONS"}, path)

    def test_7_the_router_list_names_every_path_in_the_sources(self):
        """A route added to the service names its path in a string; the list above must have it."""
        literals = set()
        for folder, _, files in os.walk(SOURCES):
            for name in files:
                if name.endswith(".cpp"):
                    with open(os.path.join(folder, name), encoding="utf-8") as f:
                        literals.update(re.findall(r'"(/api/[A-Za-z0-9_./-]*)"', f.read()))
        self.assertTrue(literals)
        for literal in sorted(literals):
            with self.subTest(literal=literal):
                self.assertTrue(any(p == literal or (literal.endswith("/") and p.startswith(literal))
                                    for p in ROUTER_PATHS), f"{literal} is missing from ROUTER_PATHS")
        with open(os.path.join(SOURCES, "http/assets/index.html"), encoding="utf-8") as f:
            page = f.read()
        for asset in re.findall(r'<(?:script src|link rel="stylesheet" href)="([^":]+)"', page):
            with self.subTest(asset=asset):
                self.assertIn("/" + asset, ROUTER_PATHS)

    def test_8_every_described_call_was_made(self):
        described = {(p, m) for p in self.description.doc["paths"] for m in self.description.methods(p)}
        self.assertEqual(described - self.checked, set())

    def options(self, path):
        """The methods OPTIONS names for path, None for a path the service does not have."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            connection.request("OPTIONS", path)
            reply = connection.getresponse()
            reply.read()
        finally:
            connection.close()
        if reply.status == 404:
            return None
        self.assertEqual(reply.status, 204, path)
        return {m.strip() for m in reply.getheader("Allow", "").split(",") if m.strip()}


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
