"""The library's link trace, delivered to a Python callable."""

from __future__ import annotations

import ctypes
import sys
import threading
from typing import Callable, Optional

from . import _library, _methods

_Sink = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_ubyte),
                         ctypes.c_size_t, ctypes.c_char_p)

_DIRECTIONS = {_methods.TRACE_OUT: "out", _methods.TRACE_IN: "in"}

_lock = threading.Lock()
# Every sink handed to the library stays alive: a call running on another
# thread may still be inside the one just replaced.
_installed = []


def trace(callback: Optional[Callable[[str, bytes, str], object]]) -> None:
    """Sets the process-wide link trace; None switches it off.

    callback(direction, data, line) is called for every byte sequence that
    crosses the link, on the thread of the call that moves it: direction is
    "out" or "in", data the bytes with the data-transfer password replaced by
    b"*", line the same as one line of text (time stamp, direction, the text
    with control bytes named, hex). The callback must not call the driver.
    An exception in it is reported through sys.unraisablehook and does not
    reach the driver.
    """
    lib = _library.load()
    with _lock:
        if callback is None:
            lib.DaxSetTraceSink(None, None)
            return

        report = callback

        def sink(_context: int | None, direction: int, data: ctypes._Pointer[ctypes.c_ubyte],
                 count: int, line: bytes | None) -> None:
            try:
                report(_DIRECTIONS.get(direction, str(direction)),
                         ctypes.string_at(data, count) if count else b"",
                         line.decode("utf-8", "replace") if line else "")
            except BaseException as error:  # nothing may unwind into the library
                sys.unraisablehook(_Unraisable(error, report))  # type: ignore[arg-type]

        thunk = _Sink(sink)
        _installed.append(thunk)
        lib.DaxSetTraceSink(ctypes.cast(thunk, ctypes.c_void_p), None)


class _Unraisable:
    """What sys.unraisablehook is handed, as the interpreter builds it."""

    def __init__(self, error: BaseException, callback: object) -> None:
        self.exc_type = type(error)
        self.exc_value = error
        self.exc_traceback = error.__traceback__
        self.err_msg = "Exception ignored in draveltax trace callback"
        self.object = callback
