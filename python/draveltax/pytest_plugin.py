"""pytest fixtures for tests against the register emulator.

Enable with ``pytest_plugins = ["draveltax.pytest_plugin"]`` in a conftest.py
or ``-p draveltax.pytest_plugin`` on the command line.
"""

import pytest

from . import testing


@pytest.fixture
def daxemu():
    """A fresh emulator for each test (a draveltax.testing.Emulator)."""
    with testing.emulator() as running:
        yield running
