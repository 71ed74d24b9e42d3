"""The package as cmake --install lays it out finds its library and daxemu
relative to itself, whatever the prefix."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import _BUILD_DIR, _PACKAGE_PARENT

import draveltax._paths

CHILD = """
import draveltax, draveltax._library as library
from draveltax.testing import emulator, find_daxemu
print(library.candidates()[0])
print(find_daxemu())
print(draveltax.__version__)
with emulator(pty=False) as emu, draveltax.Func() as func:
    draveltax.check(func.OpenTCPDLL("A", "", emu.host, emu.port, 0))
    draveltax.check(func.StartSeans())
    draveltax.check(func.XReport())
    draveltax.check(func.CloseDLL())
print("ok")
"""


def _site_dir():
    with open(os.path.join(_BUILD_DIR, "python", "site_dir.txt"), encoding="utf-8") as site:
        return site.read().strip()


@pytest.mark.skipif(shutil.which("cmake") is None, reason="no cmake on PATH")
def test_installed_package_runs_from_its_prefix(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", _BUILD_DIR, "--prefix", str(prefix)], check=True,
                   capture_output=True, timeout=120)
    site = _site_dir()
    if os.path.isabs(site):
        pytest.skip("DAX_PYTHON_SITEDIR is absolute: the package does not follow the prefix")
    env = {key: value for key, value in os.environ.items() if not key.startswith("DRAVELTAX_")}
    env["PYTHONPATH"] = str(prefix / site)
    env["PATH"] = "/usr/bin:/bin"
    done = subprocess.run([sys.executable, "-c", CHILD], env=env, cwd=tmp_path,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    library, daxemu, version, ok = done.stdout.split("\n")[:4]
    assert library.startswith(str(prefix) + "/") and library.endswith("/libDraveltAX.so.1")
    assert daxemu == str(prefix / "bin" / "daxemu")
    assert version == draveltax.__version__
    assert ok == "ok"
    # A type checker finds the types of the installed package.
    for name in ("py.typed", "_func.pyi"):
        assert (prefix / site / "draveltax" / name).is_file()
    # And the wheel, for interpreters that do not look in the site directory.
    assert (prefix / "share" / "DraveltAX" / "python"
            / ("draveltax-%s-py3-none-any.whl" % draveltax.__version__)).is_file()


@pytest.mark.parametrize("library, expected", [
    ("/nonexistent/libDraveltAX.so", "cannot load libDraveltAX.so: /nonexistent/libDraveltAX.so"),
    (None, "270502-16.00"),
], ids=["missing", "the build's"])
def test_the_library_named_by_the_environment_is_the_only_one_tried(library, expected):
    env = dict(os.environ, PYTHONPATH=_PACKAGE_PARENT,
               DRAVELTAX_LIBRARY=library or draveltax._paths.LIBRARY)
    done = subprocess.run(
        [sys.executable, "-c", "import draveltax\ntry:\n print(draveltax.Func().GetDllVer())\n"
         "except OSError as error:\n print(error)"],
        env=env, cwd=_PACKAGE_PARENT, capture_output=True, text=True, timeout=60)
    assert done.stdout.startswith(expected), done.stderr
