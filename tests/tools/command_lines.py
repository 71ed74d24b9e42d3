#!/usr/bin/python3
"""Every program answers --help, --version, --opt=value, -- and a bad option
as GNU tools do; its bash completion and its manual page know every option
its --help lists.

usage: command_lines.py VERSION COMPLETIONS_DIR MAN_DIR DAXCLI DAXEMU DAXD DAXTRACE2PCAP
"""
import glob
import os
import re
import signal
import subprocess
import sys
import tempfile
import urllib.request

TIMEOUT = 60


def run(args, work, stdin=""):
    return subprocess.run(args, cwd=work, input=stdin, text=True, capture_output=True,
                          timeout=TIMEOUT, env=ENV)


def first_line_then_stop(args, work, ready=lambda line: None):
    """The line a server prints when it is ready, and its exit status after SIGTERM."""
    with subprocess.Popen(args, cwd=work, text=True, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=ENV) as child:
        try:
            line = child.stdout.readline().rstrip("\n")
            ready(line)
            child.send_signal(signal.SIGTERM)
            child.communicate(timeout=TIMEOUT)
        finally:
            if child.poll() is None:
                child.kill()
        return line, child.returncode


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def refused(done, name, message):
    expect(done.returncode == 2, f"exit status {done.returncode}, not 2: {done.stderr}")
    expect(done.stdout == "", f"standard output: {done.stdout!r}")
    expect(done.stderr == f"{name}: {message}\nTry '{name} --help' for more information.\n",
           f"standard error: {done.stderr!r}")


def daxcli_opt_value(tool, work):
    done = run([tool, "--record=run.trace", "-"], work, "GetDllVer\n")
    expect(done.returncode == 0, done.stderr)
    with open(os.path.join(work, "run.trace"), encoding="utf-8") as f:
        expect(f.readline().startswith("# DraveltAX trace"), "no trace recorded")
    # --tcp points a script at an emulator already running.
    with subprocess.Popen([PROGRAMS["daxemu"], "--tcp=127.0.0.1:0"], cwd=work, text=True,
                          stdout=subprocess.PIPE, env=ENV) as emulator:
        line = emulator.stdout.readline().split()
        try:
            expect(line[0] == "tcp", f"daxemu printed {line}")
            done = run([tool, f"--tcp={line[1]}", "-e", "-"], work,
                       'OpenTCPDLL "Op", "", EMU_HOST, EMU_PORT, 0\nStartSeans\nCloseDLL\n')
            expect(done.returncode == 0, done.stdout + done.stderr)
        finally:
            emulator.send_signal(signal.SIGTERM)
            emulator.communicate(timeout=TIMEOUT)


def daxcli_dashdash(tool, work):
    with open(os.path.join(work, "-x"), "w", encoding="utf-8") as f:
        f.write("GetDllVer\n")
    done = run([tool, "--", "-x"], work)
    expect(done.returncode == 0 and done.stdout.startswith("GetDllVer"), done.stderr)


def daxemu_opt_value(tool, work):
    line, status = first_line_then_stop([tool, "--tcp=127.0.0.1:0", "--late-ms=10"], work)
    expect(line.startswith("tcp 127.0.0.1:"), f"first line {line!r}")
    expect(status == 0, f"exit status {status} after SIGTERM")


def daxemu_dashdash(tool, work):
    refused(run([tool, "--pty", "--", "--tcp=127.0.0.1:0"], work), "daxemu",
            "unexpected operand --tcp=127.0.0.1:0")


DAXD_ARGS = ["--listen=127.0.0.1:0", "--register=emu=tcp:127.0.0.1:9", "--journal=j.sqlite"]


def serves(line):
    """Waits until the server that printed `line` answers a request."""
    address = line.split()[1]
    direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with direct.open(f"http://{address}/v1/registers", timeout=TIMEOUT) as answer:
        expect(answer.status == 200, f"GET /v1/registers: {answer.status}")


def daxd_opt_value(tool, work):
    # Signalled only once it serves: a stop before it does is not what this tests.
    line, status = first_line_then_stop([tool] + DAXD_ARGS, work, serves)
    expect(line.startswith("http 127.0.0.1:"), f"first line {line!r}")
    expect(status == 0, f"exit status {status} after SIGTERM")


def daxd_dashdash(tool, work):
    refused(run([tool] + DAXD_ARGS + ["--", "--help"], work), "daxd", "unexpected operand --help")


def write_trace(work, name):
    with open(os.path.join(work, name), "w", encoding="utf-8") as f:
        f.write("# DraveltAX trace 1\n")


def daxtrace2pcap_opt_value(tool, work):
    write_trace(work, "t.trace")
    done = run([tool, "--port=4000", "t.trace", "t.pcap"], work)
    expect(done.returncode == 0, done.stderr)
    with open(os.path.join(work, "t.pcap"), "rb") as f:
        expect(f.read(4) in (b"\xd4\xc3\xb2\xa1", b"\xa1\xb2\xc3\xd4"), "no pcap header")


def daxtrace2pcap_dashdash(tool, work):
    write_trace(work, "-t.trace")
    done = run([tool, "--", "-t.trace", "t.pcap"], work)
    expect(done.returncode == 0, done.stderr)


CHECKS = {
    "daxcli": (daxcli_opt_value, daxcli_dashdash),
    "daxemu": (daxemu_opt_value, daxemu_dashdash),
    "daxd": (daxd_opt_value, daxd_dashdash),
    "daxtrace2pcap": (daxtrace2pcap_opt_value, daxtrace2pcap_dashdash),
}


# (program, arguments, the one line that refuses them)
REFUSALS = [
    ("daxcli", ["--tcp=127.0.0.1:0"], "--tcp wants HOST:PORT"),
    ("daxcli", ["--tcp", "127.0.0.1:65536"], "--tcp wants HOST:PORT"),
    ("daxcli", ["--tcp=:4000"], "--tcp wants HOST:PORT"),
    ("daxcli", ["--emulator", "--tcp=127.0.0.1:4000"], "--emulator and --tcp exclude each other"),
    ("daxcli", ["one", "two"], "only one script can be run"),
    ("daxcli", ["--json=yes"], "--json takes no value"),
    ("daxemu", ["--pty", "--tcp"], "missing value after --tcp"),
    ("daxd", ["--listen"], "missing value after --listen"),
    ("daxtrace2pcap", ["--port=0", "a", "b"], "--port wants 1 to 65535"),
    ("daxtrace2pcap", ["a"], "give TRACE and OUT.pcap"),
]


def common_checks(name, tool, work):
    done = run([tool, "--help"], work)
    expect(done.returncode == 0, f"--help exit status {done.returncode}")
    expect(done.stdout.startswith(f"usage: {name} [OPTION]..."), done.stdout[:80])
    expect("--version" in done.stdout and done.stderr == "", done.stderr)
    done = run([tool, "--version"], work)
    expect(done.returncode == 0, f"--version exit status {done.returncode}: {done.stderr}")
    expect(done.stdout.split("\n")[0] == f"{name} {VERSION}", done.stdout)
    refused(run([tool, "--no-such-option"], work), name, "unknown option --no-such-option")
    for program, args, message in REFUSALS:
        if program == name:
            refused(run([tool] + args, work), name, message)


def long_options(tool, work):
    done = run([tool, "--help"], work)
    return re.findall(r"^  (?:-\w, |    )(--[\w-]+)", done.stdout, re.M)


def complete(name, work, words):
    """What the completion offers for the last of `words`."""
    quoted = " ".join("'" + w.replace("'", "'\\''") + "'" for w in words)
    done = subprocess.run(
        ["bash", "-c", f"source '{COMPLETIONS}/{name}'; COMP_WORDS=({name} {quoted}); "
         f"COMP_CWORD={len(words)}; _dax_{name}; printf '%s\\n' \"${{COMPREPLY[@]}}\""],
        cwd=work, text=True, capture_output=True, timeout=TIMEOUT, env=ENV)
    expect(done.returncode == 0, done.stderr)
    return sorted(line for line in done.stdout.split("\n") if line)


# (program, words typed, the files there, what the completion offers)
COMPLETION_CASES = [
    ("daxemu", ["--cha"], [], ["--charset", "--chaos", "--chaos-kinds"]),
    ("daxemu", ["--pty", "--charset", "a"], [], ["ansi", "auto"]),
    ("daxemu", ["--charset", "=", "o"], [], ["oem"]),
    ("daxemu", ["--tape", "ta"], ["tape.txt", "other"], ["tape.txt"]),
    ("daxemu", ["--tcp", "1"], ["1.txt"], []),
    ("daxcli", ["--record", "="], ["run.trace"], ["run.trace"]),
    ("daxcli", ["ex"], ["example"], ["example"]),
    ("daxd", ["--l"], [], ["--listen"]),
    ("daxd", ["x"], ["x.conf"], []),
    ("daxtrace2pcap", ["--port", "4000", "t"], ["t.trace"], ["t.trace"]),
]


def completion_checks(name, tool, work):
    offered = complete(name, work, ["--"])
    expect(offered == sorted(long_options(tool, work)), f"completes -- to {offered}")
    for program, words, files, expected in COMPLETION_CASES:
        if program != name:
            continue
        case = tempfile.mkdtemp(dir=work)
        for f in files:
            open(os.path.join(case, f), "w").close()
        offered = complete(name, case, words)
        expect(offered == sorted(expected), f"{words}: {offered}, not {expected}")


def man_page_checks(name, tool, work):
    pages = glob.glob(os.path.join(MAN, f"{name}.*.scd"))
    expect(len(pages) == 1, f"manual pages {pages}")
    with open(pages[0], encoding="utf-8") as f:
        page = f.read()
    missing = [o for o in long_options(tool, work) if f"*{o}*" not in page]
    expect(not missing, f"{pages[0]} does not describe {missing}")
    for section in ("EXIT STATUS", "ENVIRONMENT", "SIGNALS", "FILES"):
        expect(f"\n# {section}\n" in page, f"{pages[0]} has no {section}")


def main():
    global VERSION, PROGRAMS, ENV, COMPLETIONS, MAN
    VERSION = sys.argv[1]
    COMPLETIONS, MAN = (os.path.abspath(a) for a in sys.argv[2:4])
    PROGRAMS = dict(zip(CHECKS, (os.path.abspath(a) for a in sys.argv[4:8])))
    passed, failed = 0, 0
    with tempfile.TemporaryDirectory(prefix="command-lines-") as root:
        ENV = {"PATH": "/usr/bin:/bin", "HOME": root, "LC_ALL": "C.UTF-8",
               "DRAVELTAX_REGISTRY": os.path.join(root, "registry")}
        for keep in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if keep in os.environ:
                ENV[keep] = os.environ[keep]
        for name, tool in PROGRAMS.items():
            opt_value, dashdash = CHECKS[name]
            for label, check in (("--help, --version, a bad option",
                                  lambda w: common_checks(name, tool, w)),
                                 ("--opt=value", lambda w: opt_value(tool, w)),
                                 ("--", lambda w: dashdash(tool, w)),
                                 ("bash completion", lambda w: completion_checks(name, tool, w)),
                                 ("manual page", lambda w: man_page_checks(name, tool, w))):
                try:
                    check(tempfile.mkdtemp(dir=root))
                    passed += 1
                except (AssertionError, subprocess.TimeoutExpired, IndexError) as e:
                    failed += 1
                    print(f"FAIL {name} {label}: {e}", file=sys.stderr)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
