#!/usr/bin/python3
"""Runs the README's runnable code blocks and compares what they print.

A block whose info string ends in " run" claims to run:
  ```sh run     a shell script, run with bash -eo pipefail
  ```vb run     a daxcli script, run with `daxcli --emulator -`
A ```text output block right after it (blank lines and no other text in
between) gives the shape of what it prints: its lines, in order, where a
line "..." stands for any number of lines and "..." inside a line for any
text; time stamps (hh:mm:ss.mmm) match any time. Every block runs in a
fresh directory where build/ is the build tree and examples/ the examples,
with a registry of its own, so that nothing outside is touched.

usage: readme_blocks.py README BUILD_DIR SOURCE_DIR
"""
import functools
import os
import re
import subprocess
import sys
import tempfile

TIMEOUT = 240
STAMP = re.compile(r"\b\d\d:\d\d:\d\d\.\d\d\d\b")


def blocks(text):
    """(line number, info, body) for every fenced block."""
    found = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = re.match(r"^```(.*)$", lines[i])
        if m:
            start = i
            body = []
            i += 1
            while i < len(lines) and lines[i] != "```":
                body.append(lines[i])
                i += 1
            found.append((start + 1, m.group(1).strip(), body, i))
        i += 1
    return found, lines


def line_matches(expected, actual):
    expected = STAMP.sub("hh:mm:ss.mmm", expected.rstrip())
    actual = STAMP.sub("hh:mm:ss.mmm", actual.rstrip())
    if "..." not in expected:
        return expected == actual
    pieces = expected.split("...")
    if not actual.startswith(pieces[0]) or not actual.endswith(pieces[-1]):
        return False
    at = len(pieces[0])
    for piece in pieces[1:-1]:
        found = actual.find(piece, at)
        if found < 0:
            return False
        at = found + len(piece)
    return at <= len(actual) - len(pieces[-1])


def shape_matches(expected, actual):
    """Whether the actual lines have the expected shape (see the docstring)."""
    @functools.lru_cache(maxsize=None)
    def match(e, a):
        if e == len(expected):
            return a == len(actual)
        if expected[e].strip() == "...":
            return any(match(e + 1, k) for k in range(a, len(actual) + 1))
        return a < len(actual) and line_matches(expected[e], actual[a]) and match(e + 1, a + 1)
    sys.setrecursionlimit(100000)
    return match(0, 0)


def main():
    readme, build_dir, source_dir = (os.path.abspath(a) for a in sys.argv[1:4])
    with open(readme, encoding="utf-8") as f:
        found, lines = blocks(f.read())
    daxcli = os.path.join(build_dir, "tools", "daxcli")
    failures = []
    ran = 0
    for index, (line, info, body, end) in enumerate(found):
        kind = info.split()
        if len(kind) != 2 or kind[1] != "run" or kind[0] not in ("sh", "vb"):
            continue
        expected = None
        if index + 1 < len(found) and found[index + 1][1] == "text output":
            between = lines[end + 1:found[index + 1][0] - 1]
            if all(not text.strip() for text in between):
                expected = found[index + 1][2]
        with tempfile.TemporaryDirectory(prefix="readme-block-") as work:
            os.symlink(os.path.abspath(build_dir), os.path.join(work, "build"))
            os.symlink(os.path.join(source_dir, "examples"), os.path.join(work, "examples"))
            env = {
                "PATH": "/usr/bin:/bin",
                "HOME": work,
                "LC_ALL": "C.UTF-8",
                "DRAVELTAX_REGISTRY": os.path.join(work, "registry"),
            }
            for keep in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
                if keep in os.environ:
                    env[keep] = os.environ[keep]
            text = "\n".join(body) + "\n"
            if kind[0] == "sh":
                command = ["bash", "-eo", "pipefail", "-c", text]
                stdin = None
            else:
                command = [daxcli, "--emulator", "-"]
                stdin = text
            try:
                done = subprocess.run(command, cwd=work, env=env, input=stdin, text=True,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                      timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                failures.append(f"README:{line}: did not end within {TIMEOUT} s")
                continue
        ran += 1
        output = done.stdout.rstrip("\n").split("\n") if done.stdout else []
        if done.returncode != 0:
            failures.append(f"README:{line}: exit status {done.returncode}:\n{done.stdout}")
        elif expected is not None and not shape_matches(expected, output):
            failures.append(f"README:{line}: the output does not have the shape shown at "
                            f"README:{end + 2}:\n{done.stdout}")
    if ran == 0:
        failures.append("no runnable block found")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{ran} runnable blocks, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
