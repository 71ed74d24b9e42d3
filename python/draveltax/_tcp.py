"""The process-wide waits of the TCP link."""

import ctypes

from . import _library


def set_tcp_timeouts(connect_ms: int, answer_ms: int) -> None:
    """Sets, for the whole process, the wait for a TCP connection and for one
    attempt's send and answer, in milliseconds. A method over TCP waits at
    most three attempts of connect + answer. ValueError (nothing changed)
    when either is below 1."""
    values: list[int] = []
    for name, value in (("connect_ms", connect_ms), ("answer_ms", answer_ms)):
        if not isinstance(value, int) or isinstance(value, bool):
            raise TypeError("%s must be int, not %s" % (name, type(value).__name__))
        values.append(max(min(value, 2**31 - 1), -(2**31)))
    if _library.load().DaxSetTcpTimeouts(*values) != 0:
        raise ValueError("TCP timeouts must be at least 1 ms: %r, %r" % (connect_ms, answer_ms))


def get_tcp_timeouts() -> tuple[int, int]:
    """The current (connect_ms, answer_ms)."""
    connect = ctypes.c_int()
    answer = ctypes.c_int()
    _library.load().DaxGetTcpTimeouts(ctypes.byref(connect), ctypes.byref(answer))
    return connect.value, answer.value
