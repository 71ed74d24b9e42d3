#!/usr/bin/python3
"""Runs the runnable code blocks of the Markdown pages and compares what they
print.

A block whose info string ends in " run" claims to run:
  ```sh run     a shell script, run with bash -eo pipefail
  ```vb run     a daxcli script, run with `daxcli --emulator -`
A ```text output block right after it (blank lines and no other text in
between) gives the shape of what it prints: its lines, in order, where a
line "..." stands for any number of lines and "..." inside a line for any
text; time stamps (hh:mm:ss.mmm) match any time. The blocks of a page run
in order, as a reader would run them from the top of a fresh clone: in one
fresh directory per page where build/ is the build tree and examples/ the
examples, with a registry of its own, so that nothing outside is touched.
Whatever a block leaves running is ended with it. Each page runs twice in
that directory, since a reader runs a page again: what a first run leaves
(a journal, a trace) must not change the second.

usage: readme_blocks.py BUILD_DIR SOURCE_DIR [PAGE.md]...
(no page: every Markdown page of SOURCE_DIR)
"""
import functools
import os
import re
import signal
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


def pages(source_dir):
    """Every Markdown page of the tree, build trees and hidden folders left out."""
    found = []
    for top, dirs, files in os.walk(source_dir):
        dirs[:] = sorted(d for d in dirs if not d.startswith((".", "build")) and d != "node_modules")
        found += [os.path.join(top, f) for f in sorted(files) if f.endswith(".md")]
    return found


def run_block(command, work, env, stdin):
    """(exit status or None on a time-out, output) of one block."""
    with tempfile.TemporaryFile(mode="w+", encoding="utf-8", errors="replace") as output:
        child = subprocess.Popen(command, cwd=work, env=env, text=True,
                                 stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
                                 stdout=output, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            if stdin is not None:
                child.stdin.write(stdin)
                child.stdin.close()
            status = child.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            status = None
        finally:
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            child.wait()
        output.seek(0)
        return status, output.read()


def run_page(page, build_dir, source_dir, daxcli, failures):
    """Runs the runnable blocks of one page; returns how many ran."""
    name = os.path.relpath(page, source_dir)
    with open(page, encoding="utf-8") as f:
        found, lines = blocks(f.read())
    ran = 0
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
        # Twice over: a page runs again as written, as a reader runs it again.
        for index, (line, info, body, end) in enumerate(found * 2):
            index %= len(found)
            kind = info.split()
            if len(kind) != 2 or kind[1] != "run" or kind[0] not in ("sh", "vb"):
                continue
            expected = None
            if index + 1 < len(found) and found[index + 1][1] == "text output":
                between = lines[end + 1:found[index + 1][0] - 1]
                if all(not text.strip() for text in between):
                    expected = found[index + 1][2]
            text = "\n".join(body) + "\n"
            if kind[0] == "sh":
                status, out = run_block(["bash", "-eo", "pipefail", "-c", text], work, env, None)
            else:
                status, out = run_block([daxcli, "--emulator", "-"], work, env, text)
            ran += 1
            output = out.rstrip("\n").split("\n") if out else []
            if status is None:
                failures.append(f"{name}:{line}: did not end within {TIMEOUT} s:\n{out}")
            elif status != 0:
                failures.append(f"{name}:{line}: exit status {status}:\n{out}")
            elif expected is not None and not shape_matches(expected, output):
                failures.append(f"{name}:{line}: the output does not have the shape shown at "
                                f"{name}:{end + 2}:\n{out}")
    return ran


def main():
    build_dir, source_dir = (os.path.abspath(a) for a in sys.argv[1:3])
    chosen = [os.path.abspath(a) for a in sys.argv[3:]] or pages(source_dir)
    daxcli = os.path.join(build_dir, "tools", "daxcli")
    failures = []
    ran = 0
    for page in chosen:
        ran += run_page(page, build_dir, source_dir, daxcli, failures)
    if ran == 0:
        failures.append("no runnable block found")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{ran} runnable blocks, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
