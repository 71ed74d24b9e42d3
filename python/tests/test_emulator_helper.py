"""draveltax.testing: where the emulator listens, that it is stopped, also when
the process that started it dies, and what a program that fails to start
gives."""

import os
import signal
import socket
import subprocess
import sys

import pytest

from conftest import _PACKAGE_PARENT
from draveltax import testing


def _refused(port):
    with socket.socket() as probe:
        probe.settimeout(5)
        return probe.connect_ex(("127.0.0.1", port)) != 0


@pytest.mark.parametrize("pty", [True, False])
def test_endpoints_and_stop(pty):
    with testing.emulator(pty=pty) as emu:
        assert emu.host == "127.0.0.1" and 0 < emu.port < 65536
        if pty:
            assert emu.serial.startswith("/dev/pts/") and os.path.exists(emu.serial)
        else:
            assert emu.serial is None
        with socket.create_connection((emu.host, emu.port), timeout=5):
            pass
    assert emu.process.returncode is not None
    assert _refused(emu.port)
    assert emu.tape() == ""  # nothing was printed


def test_the_tape_outlives_the_emulator(func):
    with testing.emulator(pty=False) as emu:
        assert func.OpenTCPDLL("Иванова", "", emu.host, emu.port, 0) == 0
        assert func.StartSeans() == 0
        assert func.ShiftOpen("Смена") == 0
    assert not os.path.exists(emu.tape_path)
    assert "ОТКРЫТИЕ СМЕНЫ" in emu.tape()


CHILD = """
import sys
from draveltax import testing
running = testing.emulator(pty=False)  # entered, never left
emu = running.__enter__()
print(emu.port, flush=True)
sys.stdin.read()
"""


def test_the_emulator_ends_with_the_process_that_started_it():
    env = dict(os.environ, PYTHONPATH=_PACKAGE_PARENT)
    with subprocess.Popen([sys.executable, "-c", CHILD], env=env, cwd=_PACKAGE_PARENT,
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) as child:
        try:
            port = int(child.stdout.readline())
            with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
                child.send_signal(signal.SIGKILL)
                child.wait(10)
                # The emulator's end closes the connection: end of stream, not a time-out.
                try:
                    assert connection.recv(1) == b""
                except ConnectionResetError:
                    pass
            assert _refused(port)
        finally:
            child.kill()


def test_a_program_that_never_says_where_it_listens(tmp_path):
    silent = tmp_path / "silent"
    silent.write_text("#!/bin/sh\nexec sleep 30\n")
    silent.chmod(0o755)
    with pytest.raises(testing.EmulatorError, match="did not say where it listens"):
        with testing.emulator(program=str(silent), start_timeout=0.2):
            pass


@pytest.mark.parametrize("program, text", [
    ("/bin/false", "ended before it said where it listens"),
    ("/nonexistent/daxemu", "cannot start /nonexistent/daxemu"),
])
def test_a_program_that_does_not_start(program, text):
    with pytest.raises(testing.EmulatorError, match=text):
        with testing.emulator(program=program):
            pass


def test_daxemu_is_found_through_the_environment(monkeypatch):
    monkeypatch.setenv("DRAVELTAX_DAXEMU", "/nonexistent/daxemu")
    assert testing.find_daxemu() == "/nonexistent/daxemu"


def test_daxemu_errors_are_reported():
    with pytest.raises(testing.EmulatorError, match="bad fault"):
        with testing.emulator(args=["--fault", "nonsense"]):
            pass
