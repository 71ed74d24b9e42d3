"""Func: the driver's automation object, called through its function table."""

import ctypes
import decimal
import inspect
import operator
import threading
import uuid

from . import _bstr, _library, _methods
from .errors import AutomationError

_I4_MIN = -(2**31)
_I4_MAX = 2**31 - 1
_CY_CONTEXT = decimal.Context(prec=40)

_RESULT_CTYPES = {"I4": ctypes.c_int32, "BSTR": ctypes.c_void_p, "CY": ctypes.c_int64}
_ARG_CTYPES = {
    "I4": ctypes.c_int32,
    "BSTR": ctypes.c_void_p,
    "INOUT_BSTR": ctypes.POINTER(ctypes.c_void_p),
}
_PY_TYPES = {"I4": int, "BSTR": str, "INOUT_BSTR": str, "CY": decimal.Decimal}

_Release = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_void_p)
_CreateInstance = ctypes.CFUNCTYPE(
    ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
    ctypes.POINTER(ctypes.c_void_p))
_GetDescription = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p))


def _guid(text):
    return (ctypes.c_ubyte * 16).from_buffer_copy(uuid.UUID(text).bytes_le)


_CLSID_FUNC = _guid(_methods.CLSID_FUNC)
_IID_ICLASSFACTORY = _guid(_methods.IID_ICLASSFACTORY)
_IID_IFUNC = _guid(_methods.IID_IFUNC)


def _entry(pointer, slot, prototype):
    table = ctypes.cast(pointer, ctypes.POINTER(ctypes.POINTER(ctypes.c_void_p))).contents
    return prototype(table[slot])


def _release(pointer):
    _entry(pointer, _methods.SLOT_RELEASE, _Release)(pointer)


def _failure(lib, hresult):
    """An AutomationError with the description the failed call left for this thread."""
    description = ""
    info = ctypes.c_void_p()
    if lib.GetErrorInfo(0, ctypes.byref(info)) == 0 and info.value:
        try:
            text = ctypes.c_void_p()
            get = _entry(info.value, _methods.SLOT_ERRORINFO_GET_DESCRIPTION, _GetDescription)
            if get(info.value, ctypes.byref(text)) >= 0:
                description = _bstr.take(lib, text.value)
        finally:
            _release(info.value)
    return AutomationError(hresult, description)


def _i4(method, parameter, value):
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError("%s() argument '%s' must be int, not %s"
                        % (method, parameter, type(value).__name__)) from None
    if not _I4_MIN <= number <= _I4_MAX:
        raise OverflowError("%s() argument '%s' does not fit in 32 bits: %d"
                            % (method, parameter, number))
    return number


class Func:
    """The register driver's automation object.

    Every method of the interface is a method here, with the parameter names
    and order of the method list: I4 parameters take int, BSTR parameters
    str. I4 results come back as int, BSTR results as str, CURRENCY results
    as decimal.Decimal; a method with an [in,out] text returns the pair
    (result, final text). A wrong number of arguments or a wrong type raises
    TypeError before anything reaches the driver; an int outside 32 bits
    raises OverflowError; a failed call (not a result code) raises
    AutomationError. Result codes are returned: draveltax.check turns a
    non-zero one into DeviceError.

    The driver state (the open link, the last answer, LastError, the slip
    document being composed) is process-wide, as in the C++ library: every
    Func object of the process sees the same state, so a link opened through
    one is open for all. The library lets one call in at a time, so several
    threads may share one Func (or several); a sequence of calls that must
    not be interleaved (a call and the GetFld* reading its answer) needs a
    lock of the caller's.

    close() (or the end of a with block) releases the object, once the calls
    other threads have under way are done; the driver state, the link
    included, stays as it is.
    """

    def __init__(self):
        self._lib = _library.load()
        self._pointer = None
        self._entries = {}
        self._guard = threading.Lock()
        self._calls = 0
        self._closing = None
        factory = ctypes.c_void_p()
        hresult = self._lib.DllGetClassObject(
            ctypes.byref(_CLSID_FUNC), ctypes.byref(_IID_ICLASSFACTORY), ctypes.byref(factory))
        if hresult < 0 or not factory.value:
            # The entry point leaves no error information of its own.
            raise AutomationError(hresult)
        try:
            created = ctypes.c_void_p()
            create = _entry(factory.value, _methods.SLOT_FACTORY_CREATE_INSTANCE, _CreateInstance)
            hresult = create(factory.value, None, ctypes.byref(_IID_IFUNC), ctypes.byref(created))
            if hresult < 0 or not created.value:
                raise _failure(self._lib, hresult)
        finally:
            _release(factory.value)
        self._pointer = created.value

    def close(self):
        """Releases the object; later calls raise ValueError."""
        with self._guard:
            pointer, self._pointer = self._pointer, None
            if self._calls:
                # The last call under way releases it.
                self._closing, pointer = pointer, None
        if pointer:
            _release(pointer)

    def _enter_call(self, name):
        with self._guard:
            if not self._pointer:
                raise ValueError("%s() on a closed Func" % name)
            self._calls += 1
            return self._pointer

    def _leave_call(self):
        with self._guard:
            self._calls -= 1
            pointer = self._closing if self._calls == 0 else None
            if pointer:
                self._closing = None
        if pointer:
            _release(pointer)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            if getattr(self, "_pointer", None):
                self.close()
        except Exception:  # interpreter shutdown may have torn ctypes down
            pass

    def __repr__(self):
        state = "closed" if not self._pointer else "0x%x" % self._pointer
        return "<draveltax.Func %s>" % state

    def _call(self, info, args):
        pointer = self._enter_call(info.name)
        try:
            return self._call_entered(pointer, info, args)
        finally:
            self._leave_call()

    def _call_entered(self, pointer, info, args):
        function = self._entries.get(info.slot)
        if function is None:
            function = self._entries[info.slot] = _entry(pointer, info.slot, info.prototype)
        lib = self._lib
        converted = []
        texts = []
        cells = []
        result = _RESULT_CTYPES[info.result]()
        try:
            for (parameter, kind), value in zip(info.params, args):
                if kind == "I4":
                    converted.append(_i4(info.name, parameter, value))
                    continue
                if not isinstance(value, str):
                    raise TypeError("%s() argument '%s' must be str, not %s"
                                    % (info.name, parameter, type(value).__name__))
                text = _bstr.alloc(lib, value)
                if kind == "BSTR":
                    texts.append(text)
                    converted.append(text)
                else:
                    # The callee may free this BSTR and leave another in the cell.
                    cell = ctypes.c_void_p(text)
                    cells.append(cell)
                    converted.append(ctypes.byref(cell))
            hresult = function(pointer, *converted, ctypes.byref(result))
            if hresult < 0:
                raise _failure(lib, hresult)
            if info.result == "BSTR":
                value = _bstr.read(lib, result.value)
            elif info.result == "CY":
                value = decimal.Decimal(result.value).scaleb(-4, _CY_CONTEXT)
            else:
                value = result.value
            if cells:
                return (value,) + tuple(_bstr.read(lib, cell.value) for cell in cells)
            return value
        finally:
            for text in texts:
                lib.SysFreeString(text)
            for cell in cells:
                if cell.value:
                    lib.SysFreeString(cell.value)
            if info.result == "BSTR" and result.value:
                lib.SysFreeString(result.value)


class _MethodInfo:
    """One method of the list, as the call needs it."""

    __slots__ = ("name", "slot", "result", "params", "prototype", "signature")

    def __init__(self, index, name, result, params):
        self.name = name
        self.slot = _methods.SLOT_FIRST_METHOD + index
        self.result = result
        self.params = params
        self.prototype = ctypes.CFUNCTYPE(
            ctypes.c_int32, ctypes.c_void_p, *[_ARG_CTYPES[kind] for _, kind in params],
            ctypes.POINTER(_RESULT_CTYPES[result]))
        returns = _PY_TYPES[result]
        if any(kind == "INOUT_BSTR" for _, kind in params):
            returns = tuple
        self.signature = inspect.Signature(
            [inspect.Parameter(p, inspect.Parameter.POSITIONAL_OR_KEYWORD, annotation=_PY_TYPES[k])
             for p, k in params],
            return_annotation=returns)


def _method(index, name, dispid, result, params, help_line):
    info = _MethodInfo(index, name, result, params)
    count = len(params)
    bind = info.signature.bind

    def method(self, *args, **kwargs):
        if kwargs or len(args) != count:
            try:
                args = bind(*args, **kwargs).args
            except TypeError as error:
                raise TypeError("%s(): %s" % (name, error)) from None
        return self._call(info, args)

    method.__name__ = name
    method.__qualname__ = "Func." + name
    self_parameter = inspect.Parameter("self", inspect.Parameter.POSITIONAL_ONLY)
    method.__signature__ = info.signature.replace(
        parameters=[self_parameter] + list(info.signature.parameters.values()))
    shown = ", ".join("%s: %s" % (p, k) for p, k in params)
    method.__doc__ = "%s(%s) -> %s  [DISPID %d]\n\n%s." % (name, shown, result, dispid, help_line)
    return method


for _index, _entry_of_list in enumerate(_methods.METHODS):
    setattr(Func, _entry_of_list[0], _method(_index, *_entry_of_list))
del _index, _entry_of_list

METHOD_NAMES = tuple(entry[0] for entry in _methods.METHODS)
