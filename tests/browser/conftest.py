"""Fixtures for the browser tests: daxemu with its panel, daxcli runs, daxd
in front of the emulator, and a headless Chromium that talks to loopback
only."""
import json
import os
import pathlib
import select
import shutil
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("DAX_BUILD_DIR", ROOT / "build")).resolve()
DAXEMU = BUILD / "emulator" / "daxemu"
DAXCLI = BUILD / "tools" / "daxcli"
DAXD = BUILD / "service" / "daxd"
SHOTS = BUILD / "browser-screenshots"
PASSWORD = "7731"


def _read_lines(proc, count, seconds=30):
    """The first lines a program prints, as {"tcp": "127.0.0.1:N", ...}."""
    # Read the pipe itself: a buffered reader would hide lines from select.
    out = b""
    deadline = time.monotonic() + seconds
    while out.count(b"\n") < count:
        left = deadline - time.monotonic()
        ready, _, _ = select.select([proc.stdout], [], [], max(left, 0))
        chunk = os.read(proc.stdout.fileno(), 4096) if ready else b""
        if not chunk:
            raise RuntimeError(repr(out))
        out += chunk
    return dict(line.partition(" ")[::2] for line in out.decode().split("\n") if line)


def _stop(proc, sig=None):
    if proc.poll() is None:
        if sig is None:
            proc.terminate()
        else:
            proc.send_signal(sig)
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def _start(argv, count, what):
    """Starts a program that reports count "name address" lines; returns it and them."""
    proc = subprocess.Popen([str(a) for a in argv], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, bufsize=0)
    try:
        return proc, _read_lines(proc, count)
    except RuntimeError as e:
        _stop(proc)
        proc.stdout.close()
        raise RuntimeError("%s: %s" % (what, e))


class Emulator:
    """daxemu on loopback TCP, a pseudo-terminal and the panel."""

    def __init__(self, workdir, extra=()):
        self.tape_file = pathlib.Path(workdir) / "tape.txt"
        self.proc, lines = _start(
            [DAXEMU, "--tcp", "127.0.0.1:0", "--pty", "--http", "127.0.0.1:0",
             "--password", PASSWORD, "--tape", self.tape_file, *extra],
            3, "daxemu did not report its addresses")
        self.tcp_port = int(lines["tcp"].rsplit(":", 1)[1])
        self.serial = lines["serial"]
        self.url = "http://" + lines["http"]

    def stop(self):
        _stop(self.proc)

    def daxcli(self, script, calls_may_fail=False):
        """Runs a daxcli script (EMU_* spelled out) and returns its output.
        daxcli ends with 3 when a call failed, which a fault test expects."""
        script = (script.replace("EMU_PORT", str(self.tcp_port))
                  .replace("EMU_SERIAL", '"%s"' % self.serial)
                  .replace("EMU_HOST", '"127.0.0.1"'))
        done = subprocess.run([str(DAXCLI), "-"], input=script, capture_output=True,
                              text=True, timeout=120)
        allowed = (0, 3) if calls_may_fail else (0,)
        assert done.returncode in allowed, done.stdout + done.stderr
        return done.stdout


@pytest.fixture
def emulator():
    if not DAXEMU.exists() or not DAXCLI.exists():
        pytest.fail("build daxemu and daxcli first (DAX_BUILD_DIR=%s)" % BUILD)
    with tempfile.TemporaryDirectory() as workdir:
        emu = Emulator(workdir)
        try:
            yield emu
        finally:
            emu.stop()


def _chromium():
    for name in (os.environ.get("DAX_CHROMIUM"), "chromium", "chromium-browser", "google-chrome"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


def _chromedriver():
    for name in (os.environ.get("DAX_CHROMEDRIVER"), "chromedriver"):
        if name and shutil.which(name):
            return shutil.which(name)
    for path in ("/usr/bin/chromedriver", "/usr/lib/chromium/chromedriver"):
        if os.access(path, os.X_OK):
            return path
    return None


@pytest.fixture(scope="session")
def browser():
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError as e:
        pytest.skip("browser tests skipped: python3-selenium missing (%s)" % e)
    binary, driver_path = _chromium(), _chromedriver()
    if not binary or not driver_path:
        pytest.skip("browser tests skipped: chromium or chromedriver not found "
                    "(set DAX_CHROMIUM / DAX_CHROMEDRIVER)")
    profile = tempfile.mkdtemp(prefix="dax-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = binary
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-extensions", "--disable-default-apps",
                 "--no-proxy-server", "--disable-dev-shm-usage",
                 # Nothing but loopback resolves, whatever a page asks for.
                 "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost",
                 "--user-data-dir=" + profile, "--window-size=1280,1000"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    try:
        driver = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
    except Exception as e:  # the browser cannot start here
        shutil.rmtree(profile, ignore_errors=True)
        pytest.skip("browser tests skipped: chromium does not start: %s" % str(e).splitlines()[0])
    driver.set_page_load_timeout(60)
    try:
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


@pytest.fixture
def page(browser, emulator, request):
    """The panel open in the browser; on the way out a screenshot, and no
    console errors."""
    SHOTS.mkdir(parents=True, exist_ok=True)
    browser.set_window_size(1280, 1000)
    browser.get_log("browser")  # each test starts with an empty log
    browser.get(emulator.url + "/")
    yield browser
    browser.save_screenshot(str(SHOTS / (request.node.name + ".png")))
    errors = [e for e in browser.get_log("browser") if e.get("level") == "SEVERE"]
    browser.get("about:blank")  # let go of the event stream before the emulator stops
    assert not errors, errors


class Reply:
    def __init__(self, status, body):
        self.status = status
        self.body = body


def http(url, method="GET", body=None, headers=None):
    """One JSON request; an error status is a reply, not an exception."""
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method, headers=dict(headers or {}))
    if data is not None:
        req.add_header("Content-Type", "application/json")
    try:
        with urllib.request.urlopen(req, timeout=120) as r:
            status, raw = r.status, r.read()
    except urllib.error.HTTPError as e:
        status, raw = e.code, e.read()
    text = raw.decode("utf-8")
    try:
        return Reply(status, json.loads(text))
    except ValueError:
        return Reply(status, text)


class Daxd:
    """daxd on a free loopback port in front of one emulator, journal and
    configuration in workdir; started again on the same journal at will."""

    def __init__(self, workdir, emulator):
        self.workdir = pathlib.Path(workdir)
        self.emulator = emulator
        self.proc = None
        self.url = None
        (self.workdir / "password").write_text(PASSWORD + "\n")
        (self.workdir / "password").chmod(0o600)

    def start(self, answer_ms=800, deadline_ms=15000, token=None):
        config = {"listen": "127.0.0.1:0", "journal": str(self.workdir / "journal.sqlite"),
                  "runtime_dir": str(self.workdir),
                  "registers": [{"name": "emu", "link": "tcp:127.0.0.1:%d" % self.emulator.tcp_port,
                                 "password_file": str(self.workdir / "password"),
                                 "connect_ms": 300, "answer_ms": answer_ms,
                                 "job_deadline_ms": deadline_ms,
                                 "profile": str(ROOT / "service" / "profiles" / "daxemu.json")}]}
        if token:
            (self.workdir / "token").write_text(token + "\n")
            (self.workdir / "token").chmod(0o600)
            config["token_file"] = str(self.workdir / "token")
        (self.workdir / "daxd.conf").write_text(json.dumps(config))
        self.proc, lines = _start([DAXD, "--config", self.workdir / "daxd.conf"], 1,
                                  "daxd did not start")
        self.url = "http://" + lines["http"]
        return self

    def stop(self, sig=None):
        if self.proc is not None:
            _stop(self.proc, sig)
            self.proc.stdout.close()
            self.proc = None

    def call(self, method, path, body=None, key=None, token=None):
        headers = {}
        if key:
            headers["Idempotency-Key"] = key
        if token:
            headers["Authorization"] = "Bearer " + token
        return http(self.url + path, method, body, headers)


@pytest.fixture
def daxd():
    """daxd in front of an emulator that answers late when told to (the
    faults are armed through the emulator's own JSON API)."""
    if not DAXD.exists() or not DAXEMU.exists():
        pytest.fail("build daxd and daxemu first (DAX_BUILD_DIR=%s)" % BUILD)
    with tempfile.TemporaryDirectory() as workdir:
        emu = Emulator(workdir, ("--charset", "auto", "--late-ms", "4000"))
        service = Daxd(workdir, emu)
        try:
            yield service
        finally:
            service.stop()
            emu.stop()


@pytest.fixture
def dashboard(browser, daxd, request):
    """The browser, emptied; the test opens the dashboard when daxd is as it
    wants. On the way out a screenshot, and no console errors."""
    SHOTS.mkdir(parents=True, exist_ok=True)
    browser.set_window_size(1280, 1000)
    browser.get_log("browser")
    yield browser
    browser.save_screenshot(str(SHOTS / (request.node.name + ".png")))
    errors = [e for e in browser.get_log("browser") if e.get("level") == "SEVERE"]
    browser.get("about:blank")  # stop its polling before daxd goes
    assert not errors, errors
