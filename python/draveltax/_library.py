"""Finding and loading libDraveltAX.so, and the C declarations of its exports."""

from __future__ import annotations

import ctypes
import os
import threading

from . import _paths

LIBRARY_NAME = "libDraveltAX.so"

_lock = threading.Lock()
_library: ctypes.CDLL | None = None


def candidates() -> list[str]:
    """The places tried, in order.

    DRAVELTAX_LIBRARY alone when it is set; otherwise a copy next to the
    package, then the library this package was built or installed with, then
    the dynamic loader's own search path: first under the name the runtime
    package installs (libDraveltAX.so.1), then the development link.
    """
    explicit = os.environ.get("DRAVELTAX_LIBRARY")
    if explicit:
        return [explicit]
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY_NAME)
    found = [path for path in (here, _paths.LIBRARY) if path and os.path.exists(path)]
    return found + [name for name in (_paths.SONAME, LIBRARY_NAME) if name]


def _declare(lib: ctypes.CDLL) -> None:
    c = ctypes
    lib.DllGetClassObject.argtypes = [c.c_void_p, c.c_void_p, c.POINTER(c.c_void_p)]
    lib.DllGetClassObject.restype = c.c_int32
    lib.SysAllocStringLen.argtypes = [c.c_char_p, c.c_uint32]
    lib.SysAllocStringLen.restype = c.c_void_p
    lib.SysFreeString.argtypes = [c.c_void_p]
    lib.SysFreeString.restype = None
    lib.SysStringLen.argtypes = [c.c_void_p]
    lib.SysStringLen.restype = c.c_uint32
    lib.GetErrorInfo.argtypes = [c.c_uint32, c.POINTER(c.c_void_p)]
    lib.GetErrorInfo.restype = c.c_int32
    lib.DaxSetTraceSink.argtypes = [c.c_void_p, c.c_void_p]
    lib.DaxSetTraceSink.restype = None
    lib.DaxSetTcpTimeouts.argtypes = [c.c_int, c.c_int]
    lib.DaxSetTcpTimeouts.restype = c.c_int
    lib.DaxGetTcpTimeouts.argtypes = [c.POINTER(c.c_int), c.POINTER(c.c_int)]
    lib.DaxGetTcpTimeouts.restype = None


def load() -> ctypes.CDLL:
    """The loaded library, loaded once per process; OSError when none loads."""
    global _library
    with _lock:
        if _library is None:
            errors = []
            for path in candidates():
                try:
                    lib = ctypes.CDLL(path)
                except OSError as error:
                    errors.append(str(error))
                    continue
                _declare(lib)
                _library = lib
                break
            else:
                raise OSError("cannot load %s: %s" % (LIBRARY_NAME, "; ".join(errors)))
        return _library
