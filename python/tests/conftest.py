"""The tests run the package as the build tree assembled it (build/python, or
$DRAVELTAX_BUILD_DIR/python), against the emulator built with it."""

import os
import sys

import pytest

_BUILD_DIR = os.environ.get("DRAVELTAX_BUILD_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "build")
_PACKAGE_PARENT = os.path.join(os.path.abspath(_BUILD_DIR), "python")
if not os.path.exists(os.path.join(_PACKAGE_PARENT, "draveltax", "_methods.py")):
    pytest.exit("no built draveltax package under %s: build first (cmake --build build), "
                "or set DRAVELTAX_BUILD_DIR" % _PACKAGE_PARENT, returncode=4)
sys.path.insert(0, _PACKAGE_PARENT)

import draveltax  # noqa: E402

pytest_plugins = ["draveltax.pytest_plugin"]

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))


@pytest.fixture
def func():
    """A Func object; the process-wide driver state is reset afterwards, so
    that the next test starts with no link, no trace and the default waits."""
    f = draveltax.Func()
    yield f
    draveltax.trace(None)
    if not f._pointer:
        f = draveltax.Func()
    f.CloseDLL()
    f.close()
    draveltax.set_tcp_timeouts(draveltax._methods.TCP_CONNECT_TIMEOUT_DEFAULT_MS,
                               draveltax._methods.TCP_ANSWER_TIMEOUT_DEFAULT_MS)


@pytest.fixture(params=["tcp", "serial"])
def link(request, func, daxemu):
    """An open link to a fresh emulator, over TCP and over its pseudo-terminal."""
    if request.param == "tcp":
        result = func.OpenTCPDLL("Иванова", "", daxemu.host, daxemu.port, 0)
    else:
        result = func.OpenDLL("Иванова", "", daxemu.serial, 0)
    assert result == 0, draveltax.message(result)
    return request.param
