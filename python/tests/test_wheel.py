"""The wheel as a Python developer takes it: installed without the network
into a fresh virtual environment, where a sales day runs through the pytest
plugin the wheel registers, and mypy --strict checks a client against the
package's types."""

import os
import re
import subprocess
import sys

import pytest

from conftest import _BUILD_DIR, SOURCE_DIR

import draveltax._paths
from test_sales_day import readme_example

try:
    import ensurepip  # noqa: F401  (what venv installs pip with)
    import venv  # noqa: F401
except ImportError:
    pytest.skip("%s has no venv module (apt-get install python3-venv)" % sys.executable,
                allow_module_level=True)

TIMEOUT = 120


def _project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as top:
        return re.search(r"^project\(DraveltAX VERSION (\S+)", top.read(), re.M).group(1)


def _clean_env(**extra):
    """The environment without the build tree's package or test settings."""
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("DRAVELTAX_", "PYTEST_", "PYTHON", "MYPY"))}
    env.update(extra)
    return env


def _run(command, env, cwd):
    done = subprocess.run(command, env=env, cwd=cwd, capture_output=True, text=True,
                          timeout=TIMEOUT)
    return done.returncode, done.stdout + done.stderr


@pytest.fixture(scope="module")
def venv_python(tmp_path_factory):
    """The interpreter of a fresh virtual environment with the wheel installed.
    It sees the system's packages, for pytest and mypy, not the build tree."""
    wheel = os.path.join(_BUILD_DIR, "python", "dist",
                         "draveltax-%s-py3-none-any.whl" % _project_version())
    assert os.path.exists(wheel), (
        "no wheel %s: the build makes it where the interpreter has pip, setuptools and wheel "
        "(apt-get install python3-pip python3-setuptools python3-wheel)" % wheel)
    home = tmp_path_factory.mktemp("venv")
    env = _clean_env()
    code, output = _run([sys.executable, "-m", "venv", "--system-site-packages", str(home / "env")],
                        env, home)
    assert code == 0, output
    python = str(home / "env" / "bin" / "python")
    code, output = _run([python, "-m", "pip", "install", "--no-index", "--no-deps",
                         "--disable-pip-version-check", "--quiet", wheel], env, home)
    assert code == 0, output
    return python


_DAY_TEST = '''
import importlib.metadata
import sys

import draveltax

README_TEST

def test_the_package_is_the_wheels():
    assert draveltax.__file__.startswith(sys.prefix + "/")
    assert draveltax.__version__ == importlib.metadata.version("draveltax") == "VERSION"
'''


def _readme_plugin_test():
    """The pytest example of python/README.md."""
    with open(os.path.join(SOURCE_DIR, "python", "README.md"), encoding="utf-8") as readme:
        text = readme.read()
    return re.search(r"^```python\n(from draveltax import.*?)^```$", text, re.S | re.M).group(1)


_LIBRARY_DIR = os.path.dirname(draveltax._paths.LIBRARY)
_DAXEMU_DIR = os.path.dirname(draveltax._paths.DAXEMU)


@pytest.mark.parametrize("where", [
    # As the environment names them.
    {"DRAVELTAX_LIBRARY": draveltax._paths.LIBRARY, "DRAVELTAX_DAXEMU": draveltax._paths.DAXEMU},
    # On the loader's path and PATH, as a Debian library and daxemu would be.
    {"LD_LIBRARY_PATH": _LIBRARY_DIR, "PATH": _DAXEMU_DIR + os.pathsep + os.environ["PATH"]},
], ids=["named", "on the search paths"])
def test_a_sales_day_through_the_installed_plugin(venv_python, tmp_path, where):
    test = tmp_path / "test_day.py"
    test.write_text(_DAY_TEST.replace("README_TEST", _readme_plugin_test())
                    .replace("VERSION", _project_version()), encoding="utf-8")
    # No conftest.py names the plugin: the fixture daxemu comes from the entry point.
    code, output = _run([venv_python, "-m", "pytest", "-q", "-p", "no:cacheprovider", str(test)],
                        _clean_env(**where), tmp_path)
    assert code == 0, output
    assert "2 passed" in output

    example = tmp_path / "example.py"
    example.write_text(readme_example(), encoding="utf-8")
    code, output = _run([venv_python, str(example)], _clean_env(**where), tmp_path)
    assert code == 0, output
    assert "to pay 326.02, change 23.98" in output


@pytest.mark.parametrize("change, error", [
    (None, None),
    (("func.XReport()", "func.XRepot()"), '"Func" has no attribute "XRepot"'),
    (("func.ToCash(500000)", 'func.ToCash("5000.00")'),
     'Argument 1 to "ToCash" of "Func" has incompatible type "str"; expected "int"'),
    (("change = func.GetFldStr(6)", "change: int = func.GetFldStr(6)"),
     'Incompatible types in assignment (expression has type "str", variable has type "int")'),
    (("check(func.CloseReceipt())", "check(func.CloseReceipt(1))"),
     'Too many arguments for "CloseReceipt" of "Func"'),
], ids=["as written", "misspelt method", "money as text", "text result", "extra argument"])
def test_mypy_strict_checks_a_client_against_the_installed_types(venv_python, tmp_path_factory,
                                                                  change, error):
    client_text = readme_example()
    if change:
        assert change[0] in client_text
        client_text = client_text.replace(change[0], change[1], 1)
    directory = tmp_path_factory.mktemp("client")
    (directory / "client.py").write_text(client_text, encoding="utf-8")
    # One cache for all: the standard library is read once.
    cache = tmp_path_factory.getbasetemp() / "mypy-cache"
    code, output = _run([venv_python, "-m", "mypy", "--strict", "--cache-dir", str(cache),
                         "client.py"], _clean_env(), directory)
    if error is None:
        assert code == 0, output
    else:
        assert code == 1 and error in output, output


def test_the_package_itself_passes_mypy_strict(venv_python, tmp_path_factory):
    cache = tmp_path_factory.getbasetemp() / "mypy-cache"
    code, output = _run([venv_python, "-m", "mypy", "--strict", "--cache-dir", str(cache),
                         "-p", "draveltax"], _clean_env(), tmp_path_factory.mktemp("package"))
    assert code == 0, output
