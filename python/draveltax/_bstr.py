"""Python texts to and from the library's BSTRs (UTF-16, length-prefixed)."""

from __future__ import annotations

import ctypes


def alloc(lib: ctypes.CDLL, text: str) -> int:
    """A new BSTR holding text; the caller frees it with SysFreeString."""
    units = text.encode("utf-16-le", "surrogatepass")
    bstr: int = lib.SysAllocStringLen(units, len(units) // 2)
    if not bstr:
        raise MemoryError("SysAllocStringLen failed")
    return bstr


def read(lib: ctypes.CDLL, bstr: int | None) -> str:
    """The text of a BSTR; a null BSTR is the empty text."""
    if not bstr:
        return ""
    length = lib.SysStringLen(bstr)
    return ctypes.string_at(bstr, 2 * length).decode("utf-16-le", "surrogatepass")


def take(lib: ctypes.CDLL, bstr: int | None) -> str:
    """The text of a BSTR the caller owns, which is freed."""
    try:
        return read(lib, bstr)
    finally:
        if bstr:
            lib.SysFreeString(bstr)
