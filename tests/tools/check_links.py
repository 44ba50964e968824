#!/usr/bin/env python3
"""Fails, naming file and line, where a relative link or picture in the
repository's Markdown leads to no file, or its #anchor to no heading there.
Web addresses are left alone. Usage: check_links.py REPOSITORY.

Before the repository it checks a small tree with a link of each kind planted
in it, so that a check that finds nothing cannot pass for a clean tree."""

import os
import re
import subprocess
import sys
import tempfile

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^\s*(```|~~~)")


def lines_outside_code(text):
    inside = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            inside = not inside
            continue
        if not inside:
            yield number, line


def anchor(heading):
    """A heading's anchor as the Markdown renderers make it."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(path):
    found = set()
    with open(path, encoding="utf-8") as f:
        for _, line in lines_outside_code(f.read()):
            match = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
            if match:
                found.add(anchor(match.group(1)))
    return found


def broken_links(root, files):
    problems = []
    for name in files:
        path = os.path.join(root, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for number, line in lines_outside_code(text):
            for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
                if re.match(r"[a-z][a-z0-9+.-]*:", target):
                    continue
                file_part, _, fragment = target.partition("#")
                goal = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
                where = f"{name}:{number}: {target}"
                if not os.path.exists(goal):
                    problems.append(f"{where}: no such file")
                elif fragment and goal.endswith(".md") and fragment not in anchors(goal):
                    problems.append(f"{where}: no such heading")
    return problems


def self_test():
    with tempfile.TemporaryDirectory() as root:
        os.mkdir(os.path.join(root, "docs"))
        with open(os.path.join(root, "docs", "guide.md"), "w", encoding="utf-8") as f:
            f.write("# Guide\n\n## The web page, and more\n\n[back](../README.md#top)\n")
        with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as f:
            f.write("# Top\n\n[good](docs/guide.md#the-web-page-and-more) [web](https://example.org/x)\n"
                    "```\n[in code](nowhere.md)\n```\n"
                    "[gone](docs/gone.md) ![picture](docs/gone.png) [wrong](docs/guide.md#the-web-page)\n")
        found = broken_links(root, ["README.md", "docs/guide.md"])
    expected = ["README.md:7: docs/gone.md: no such file", "README.md:7: docs/gone.png: no such file",
                "README.md:7: docs/guide.md#the-web-page: no such heading"]
    if found != expected:
        sys.exit("check_links: the self-test found\n  " + "\n  ".join(found))


def main():
    self_test()
    root = sys.argv[1]
    listed = subprocess.run(["git", "-C", root, "ls-files", "-co", "--exclude-standard", "*.md"],
                            check=True, capture_output=True, text=True).stdout.split()
    files = [name for name in listed if os.path.exists(os.path.join(root, name))]
    problems = broken_links(root, files)
    for problem in problems:
        print(problem, file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
