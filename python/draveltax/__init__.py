"""draveltax: the fiscal register driver DraveltAX for Python.

    import draveltax
    func = draveltax.Func()
    draveltax.check(func.OpenTCPDLL("Иванова", "", "127.0.0.1", 4001, 0))
    draveltax.check(func.XReport())

Func has the 107 methods of the driver's interface, generated from its method
list. The driver state is process-wide: all Func objects of a process share
the open link and the last answer.

The library libDraveltAX.so is looked for in $DRAVELTAX_LIBRARY (alone when
set), next to this package, where this package was built or installed with it,
and on the dynamic loader's search path. draveltax.testing runs the register
emulator for tests.
"""

from ._func import METHOD_NAMES, Func
from ._tcp import get_tcp_timeouts, set_tcp_timeouts
from ._trace import trace
from .errors import AutomationError, DeviceError, check, message

__all__ = [
    "AutomationError",
    "DeviceError",
    "Func",
    "METHOD_NAMES",
    "check",
    "get_tcp_timeouts",
    "message",
    "set_tcp_timeouts",
    "trace",
]
