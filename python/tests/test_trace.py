"""The link trace as a Python callback: both directions, the password never
shown, switched off by None, and a failing callback kept away from the driver."""

import pytest

import draveltax
from draveltax import check
from draveltax.testing import emulator

PASSWORD = "QXZW"


@pytest.fixture
def guarded():
    with emulator(password=PASSWORD, pty=False) as running:
        yield running


def test_trace_shows_both_directions_with_the_password_masked(func, guarded):
    seen = []
    draveltax.trace(lambda *event: seen.append(event))
    check(func.OpenTCPDLL("Иванова", PASSWORD, guarded.host, guarded.port, 0))
    check(func.StartSeans())
    check(func.SetPassWord("WZXQ"))  # the new password travels in the request
    directions = [direction for direction, _, _ in seen]
    assert {"out", "in"} <= set(directions)
    out_data = [data for direction, data, _ in seen if direction == "out"]
    assert any(data.startswith(b"\x02****") for data in out_data)
    for _, data, line in seen:
        assert isinstance(data, bytes) and isinstance(line, str)
        for secret in (PASSWORD, "WZXQ"):
            assert secret.encode() not in data and secret not in line
    first_out = next(line for direction, _, line in seen if direction == "out")
    assert " out <STX>****" in first_out and "| 02 ** ** ** **" in first_out


def test_none_switches_the_trace_off(func, daxemu):
    seen = []
    draveltax.trace(lambda *event: seen.append(event))
    check(func.OpenTCPDLL("Иванова", "", daxemu.host, daxemu.port, 0))
    check(func.StartSeans())
    count = len(seen)
    assert count >= 2
    draveltax.trace(None)
    check(func.StartSeans())
    assert len(seen) == count


def test_a_failing_callback_does_not_break_the_call(func, daxemu, monkeypatch):
    reported = []
    monkeypatch.setattr("sys.unraisablehook", reported.append)

    def broken(direction, data, line):
        raise RuntimeError("callback bug")

    draveltax.trace(broken)
    check(func.OpenTCPDLL("Иванова", "", daxemu.host, daxemu.port, 0))
    assert func.StartSeans() == 0
    assert reported and isinstance(reported[0].exc_value, RuntimeError)
    assert reported[0].object is broken
