"""Result codes, their messages, and the exceptions of the package."""

from __future__ import annotations

import bisect
from typing import TypeVar, Union

from . import _messages

_Result = TypeVar("_Result", bound=Union[int, tuple[int, str]])

_STARTS = [start for start, _ in _messages.RUNS]


def message(code: int) -> str:
    """The driver's message for a result code ("" for codes it has none for)."""
    if not 0 <= code <= _messages.LAST_CODE:
        return ""
    return _messages.RUNS[bisect.bisect_right(_STARTS, code) - 1][1]


class Error(Exception):
    """The base of the package's errors: catching it catches both a result
    code turned into an exception and a failed call."""


class DeviceError(Error):
    """A method returned a non-zero result code."""

    def __init__(self, code: int, message_text: str | None = None) -> None:
        if message_text is None:
            message_text = message(code)
        super().__init__(code, message_text)
        self.code = code
        self.message = message_text

    def __str__(self) -> str:
        return "%d: %s" % (self.code, self.message)


class AutomationError(Error, OSError):
    """A call failed as a call (a failed HRESULT), not with a result code.
    Also an OSError, as it has always been."""

    def __init__(self, hresult: int, description: str = "") -> None:
        super().__init__(hresult, description)
        self.hresult = hresult
        self.description = description

    def __str__(self) -> str:
        text = "HRESULT 0x%08X" % (self.hresult & 0xFFFFFFFF)
        return text + (": " + self.description if self.description else "")


def check(result: _Result) -> _Result:
    """Raises DeviceError when a method's result code is not zero.

    result is what a method returned: its code, or for a method with an
    [in,out] text the pair (code, text). It is handed back unchanged, so that
    calls chain: ``text = check(func.GNRunCommand(30, "", "1"))[1]``. Only for
    methods whose I4 result is a code; GetFldInt and its kind return data.
    """
    code = result[0] if isinstance(result, tuple) and result else result
    if not isinstance(code, int):
        raise TypeError("check() wants a result code, not %s" % type(code).__name__)
    if code != 0:
        raise DeviceError(code)
    return result
