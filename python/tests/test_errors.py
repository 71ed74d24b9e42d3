"""Result codes and their messages, DeviceError, and calls refused before
they reach the driver."""

import socket

import pytest

import draveltax
from draveltax import DeviceError, check


@pytest.mark.parametrize("code, text", [
    (0, "Команда выполнена."),
    (7, 'Необходима команда "Начало сеанса".'),
    (70, "Недокументированная ошибка"),
    (178, "OpenDll уже выполнена."),
    (187, "Структура не создавалась"),
    (0xF002, "Устройство не обнаружено."),
    (0xFC61, "Таймаут операции ввода/вывода."),
    (0xFFFF, ""),
    (10061, ""),
    (-1, ""),
    (2**40, ""),
], ids=str)
def test_messages_are_the_drivers(code, text):
    assert draveltax.message(code) == text


def test_message_agrees_with_get_error_message(func):
    check(func.OpenTCPDLL("A", "", "127.0.0.1", 9, 0))
    assert func.OpenTCPDLL("A", "", "127.0.0.1", 9, 0) == 178
    assert draveltax.message(func.GetLastDllError()) == func.GetErrorMessage()


def test_check_raises_device_error_and_passes_success_through(func, daxemu):
    assert check(func.OpenTCPDLL("Иванова", "", daxemu.host, daxemu.port, 0)) == 0
    check(func.StartSeans())
    with pytest.raises(draveltax.Error) as raised:
        check(func.StartReceipt(0, 1, "", "", ""))
    assert type(raised.value) is DeviceError
    assert (raised.value.code, raised.value.message) == (37, 'Требуется команда "Открытие смены".')
    assert str(raised.value) == '37: Требуется команда "Открытие смены".'
    assert check((0, "текст")) == (0, "текст")
    with pytest.raises(DeviceError, match="^178: "):
        check((178, ""))
    # A text or an amount is no result code.
    for value in ("326.02", func.GetFldFloat(0)):
        with pytest.raises(TypeError):
            check(value)


def test_a_refused_connection_is_a_result_code_within_the_timeouts(func):
    draveltax.set_tcp_timeouts(200, 200)
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]  # closed again before the driver connects
    check(func.OpenTCPDLL("A", "", "127.0.0.1", port, 0))
    assert func.StartSeans() == func.GetLastDllError() != 0


@pytest.mark.parametrize("call, error, text", [
    (lambda f: f.ToCash(), TypeError, "ToCash(): missing a required argument: 'Sum'"),
    (lambda f: f.ToCash(1, 2), TypeError, "ToCash(): too many positional arguments"),
    (lambda f: f.ToCash(1, Amount=1), TypeError, "got an unexpected keyword argument 'Amount'"),
    (lambda f: f.ToCash(1, Sum=1), TypeError, "multiple values for argument 'Sum'"),
    (lambda f: f.ToCash("100"), TypeError, "ToCash() argument 'Sum' must be int, not str"),
    (lambda f: f.ToCash(1.5), TypeError, "ToCash() argument 'Sum' must be int, not float"),
    (lambda f: f.ToCash(None), TypeError, "must be int, not NoneType"),
    (lambda f: f.ToCash(2**31), OverflowError, "ToCash() argument 'Sum' does not fit in 32 bits"),
    (lambda f: f.ToCash(-2**31 - 1), OverflowError, "does not fit in 32 bits"),
    (lambda f: f.ShiftOpen(b"bytes"), TypeError, "ShiftOpen() argument 'Buf' must be str, not bytes"),
    (lambda f: f.ShiftOpen(None), TypeError, "must be str, not NoneType"),
    # A later bad argument after a text already converted.
    (lambda f: f.OpenTCPDLL("A", "", "127.0.0.1", "4000", 0), TypeError, "'Port' must be int"),
    (lambda f: f.ReadComm(1, 10), TypeError, "ReadComm() argument 'P' must be str, not int"),
], ids=lambda value: value if isinstance(value, str) else None)
def test_bad_arguments_never_reach_the_driver(func, daxemu, call, error, text):
    seen = []
    draveltax.trace(lambda *line: seen.append(line))
    check(func.OpenDLL("A", "", daxemu.serial, 0))
    before = func.GetCommand()
    with pytest.raises(error) as raised:
        call(func)
    assert text in str(raised.value)
    assert (seen, func.GetCommand(), func.GetLastDllError()) == ([], before, 0)


def test_limits_of_32_bits_pass(func):
    assert func.CheckStatusNum(2**31 - 1, 0) == func.CheckStatusNum(-2**31 | 1, 0)
    assert func.GetFldInt(True) == func.GetFldInt(1)


def test_closed_func_refuses_calls():
    func = draveltax.Func()
    func.close()
    func.close()
    with pytest.raises(ValueError, match="closed"):
        func.GetDllVer()
    with draveltax.Func() as other:
        assert other.GetDllVer() == "270502-16.00"
    assert "closed" in repr(other)


@pytest.mark.parametrize("connect, answer", [(0, 100), (100, 0), (-5, -5)])
def test_tcp_timeouts_below_one_change_nothing(func, connect, answer):
    draveltax.set_tcp_timeouts(1500, 2500)
    with pytest.raises(ValueError):
        draveltax.set_tcp_timeouts(connect, answer)
    assert draveltax.get_tcp_timeouts() == (1500, 2500)


def test_tcp_timeouts_want_ints(func):
    with pytest.raises(TypeError):
        draveltax.set_tcp_timeouts(1.5, 100)


def test_a_failed_creation_is_an_automation_error(monkeypatch):
    import draveltax._func as func_module
    monkeypatch.setattr(func_module, "_CLSID_FUNC", func_module._guid(func_module._methods.IID_IFUNC))
    with pytest.raises(draveltax.Error) as raised:
        draveltax.Func()
    # Still the OSError it always was.
    assert isinstance(raised.value, draveltax.AutomationError) and isinstance(raised.value, OSError)
    assert raised.value.hresult & 0xFFFFFFFF == 0x80040111  # CLASS_E_CLASSNOTAVAILABLE
    assert str(raised.value).startswith("HRESULT 0x80040111")
