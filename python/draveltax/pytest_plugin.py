"""pytest fixtures for tests against the register emulator.

The installed package registers this plugin with pytest (the entry point
pytest11), so the fixtures are there in every test; from a build tree, enable
it with ``pytest_plugins = ["draveltax.pytest_plugin"]`` in a conftest.py or
``-p draveltax.pytest_plugin`` on the command line.
"""

from typing import Iterator

import pytest

from . import testing


@pytest.fixture
def daxemu() -> Iterator[testing.Emulator]:
    """A fresh emulator for each test (a draveltax.testing.Emulator)."""
    with testing.emulator() as running:
        yield running
