"""Starts and stops `zrl8 serve --http` for the Python tests of the web page
and the API: the program given as the test's first argument, on a free loopback
port, with the trace driver and a folder of its own."""

import os
import re
import struct
import subprocess
import sys
import time

PROGRAM = sys.argv[1] if len(sys.argv) > 1 else "zrl8"


def switch_tim(points):
    """A Switch.tim of one point per channel; points maps channel (0-7) to its ten fields."""
    data = bytes([1])
    for channel in range(8):
        data += struct.pack("<10H", *points.get(channel, [0] * 10))
    return data


def serve(directory, trace, *args):
    """Starts `zrl8 serve --http` in directory; returns the process and its port."""
    env = dict(os.environ, ZRL8_PORT_DRIVER="trace:" + trace, XDG_CONFIG_HOME=directory, HOME=directory,
               XDG_STATE_HOME=os.path.join(directory, "state"), NO_PROXY="*", no_proxy="*")
    env.pop("STATE_DIRECTORY", None)
    env.setdefault("ZRL8_LOCK_DIR", directory)
    process = subprocess.Popen([PROGRAM, "serve", *args], cwd=directory, env=env, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        match = re.search(r"serving the web page on http://127\.0\.0\.1:(\d+)/", process.stderr.readline())
        if match:
            return process, int(match.group(1))
    process.kill()
    process.wait()
    raise RuntimeError("the service did not start")


def stop(process):
    process.terminate()
    process.wait(10)
    process.stderr.close()
