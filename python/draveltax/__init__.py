"""draveltax: the fiscal register driver DraveltAX for Python.

    import draveltax
    func = draveltax.Func()
    draveltax.check(func.OpenTCPDLL("Иванова", "", "127.0.0.1", 4001, 0))
    draveltax.check(func.XReport())

Func has the 107 methods of the driver's interface, generated from its method
list, each with its parameters, their types and a line of help with the units
(money in 1/100, quantities and percentages in 1/1000); the package carries
type stubs of them for type checkers. DeviceError (a result code) and
AutomationError (a failed call) share the base Error. The driver state is process-wide: all Func objects of a process share
the open link and the last answer.

The library libDraveltAX.so is looked for in $DRAVELTAX_LIBRARY (alone when
set), next to this package, where this package was built or installed with it,
and on the dynamic loader's search path (python/README.md tells it for each
way of installing). draveltax.testing runs the register
emulator for tests.
"""

from ._func import METHOD_NAMES, Func
from ._version import __version__
from ._tcp import get_tcp_timeouts, set_tcp_timeouts
from ._trace import trace
from .errors import AutomationError, DeviceError, Error, check, message

__all__ = [
    "AutomationError",
    "DeviceError",
    "Error",
    "Func",
    "METHOD_NAMES",
    "check",
    "get_tcp_timeouts",
    "message",
    "set_tcp_timeouts",
    "trace",
    "__version__",
]
