"""The register emulator daxemu as a test fixture.

    from draveltax.testing import emulator

    with emulator() as emu:
        func.OpenTCPDLL("Иванова", "", emu.host, emu.port, 0)
        ...
        assert "ИТОГ" in emu.tape()

The emulator listens on a free loopback port and a pseudo-terminal
(emu.serial, for OpenDLL), prints its paper tape to a file (emu.tape()), and
is stopped when the block ends. It also ends when the thread that started it
ends, or the process dies, so none is ever left running.

daxemu is looked for in $DRAVELTAX_DAXEMU, in the build tree or the prefix
this package came from, then on PATH. For pytest, the plugin draveltax.pytest_plugin
gives the fixture ``daxemu``.
"""

from __future__ import annotations

import contextlib
import ctypes
import os
import re
import selectors
import shutil
import signal
import subprocess
import tempfile
import time
from typing import Callable, Iterator, Sequence

from . import _paths

START_TIMEOUT = 10.0
STOP_TIMEOUT = 5.0

_PR_SET_PDEATHSIG = 1
_TCP_LINE = re.compile(r"^tcp (\d+\.\d+\.\d+\.\d+):(\d+)$")
_SERIAL_LINE = re.compile(r"^serial (/\S+)$")


class EmulatorError(RuntimeError):
    """daxemu could not be found or did not start."""


def find_daxemu() -> str:
    """The daxemu program: $DRAVELTAX_DAXEMU, the build tree's or the
    prefix's, or PATH's."""
    explicit = os.environ.get("DRAVELTAX_DAXEMU")
    if explicit:
        return explicit
    if _paths.DAXEMU and os.access(_paths.DAXEMU, os.X_OK):
        return _paths.DAXEMU
    found = shutil.which("daxemu")
    if found is None:
        raise EmulatorError("daxemu not found: set DRAVELTAX_DAXEMU or put it on PATH")
    return found


def _die_with_parent() -> Callable[[], None]:
    """A hook for the child, run before exec: SIGTERM when the parent goes."""
    parent = os.getpid()
    prctl = ctypes.CDLL(None, use_errno=True).prctl

    def hook() -> None:
        if prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0) != 0:
            os._exit(127)
        # The parent may have gone before the request took effect.
        if os.getppid() != parent:
            os._exit(127)

    return hook


class Emulator:
    """A running daxemu: where it listens, its tape, and how to stop it."""

    host: str
    port: int
    serial: str | None

    def __init__(self, process: subprocess.Popen[bytes], tape_path: str) -> None:
        self.process = process
        self.tape_path = tape_path
        self._final_tape: str | None = None

    def tape(self) -> str:
        """The paper tape printed so far; after the end, all of it."""
        if self._final_tape is not None:
            return self._final_tape
        try:
            with open(self.tape_path, encoding="utf-8", errors="replace") as tape:
                return tape.read()
        except FileNotFoundError:
            return ""

    def stop(self) -> None:
        """Stops the emulator (SIGTERM, then SIGKILL) and waits for it."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process.stdout is not None:
            self.process.stdout.close()
        if self._final_tape is None:
            self._final_tape = self.tape()


def _read_endpoints(process: subprocess.Popen[bytes], want_serial: bool,
                    timeout: float) -> tuple[str, int, str | None]:
    """host, port and serial from daxemu's first lines, within timeout seconds."""
    deadline = time.monotonic() + timeout
    host: str | None = None
    port: int | None = None
    serial: str | None = None
    pending = b""
    assert process.stdout is not None
    with selectors.DefaultSelector() as selector:
        selector.register(process.stdout, selectors.EVENT_READ)
        while port is None or (want_serial and serial is None):
            left = deadline - time.monotonic()
            if left <= 0 or not selector.select(left):
                raise EmulatorError("daxemu did not say where it listens within %g s" % timeout)
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                raise EmulatorError("daxemu ended before it said where it listens")
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for line in lines:
                text = line.decode("utf-8", "replace").strip()
                tcp = _TCP_LINE.match(text)
                if tcp:
                    host, port = tcp.group(1), int(tcp.group(2))
                serial_match = _SERIAL_LINE.match(text)
                if serial_match:
                    serial = serial_match.group(1)
    assert host is not None  # given on the line with the port
    return host, port, serial


@contextlib.contextmanager
def emulator(*, pty: bool = True, password: str | None = None, args: Sequence[str] = (),
             program: str | None = None,
             start_timeout: float = START_TIMEOUT) -> Iterator[Emulator]:
    """Runs daxemu on 127.0.0.1 (a free port) and, with pty, a pseudo-terminal.

    password is the register's data-transfer password; args are further
    daxemu options (--fault, --charset, --serial ...); program overrides
    find_daxemu(). Yields an Emulator; EmulatorError when daxemu does not
    say where it listens within start_timeout seconds.
    """
    program = program or find_daxemu()
    with tempfile.TemporaryDirectory(prefix="daxemu-") as directory:
        tape_path = os.path.join(directory, "tape.txt")
        errors_path = os.path.join(directory, "stderr.txt")
        command = [program, "--tcp", "127.0.0.1:0", "--tape", tape_path]
        if pty:
            command.append("--pty")
        if password is not None:
            command += ["--password", password]
        command += list(args)
        with open(errors_path, "wb") as errors:
            try:
                process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.PIPE, stderr=errors,
                                           preexec_fn=_die_with_parent())
            except OSError as error:
                raise EmulatorError("cannot start %s: %s" % (program, error)) from error
        running = Emulator(process, tape_path)
        try:
            try:
                running.host, running.port, running.serial = _read_endpoints(
                    process, pty, start_timeout)
            except EmulatorError as error:
                running.stop()
                with open(errors_path, encoding="utf-8", errors="replace") as errors:
                    detail = errors.read().strip()
                raise EmulatorError("%s%s" % (error, ": " + detail if detail else "")) from None
            yield running
        finally:
            running.stop()
