"""Every kind of argument and result on its way through the C view: I4, BSTR
(Cyrillic, empty), [in,out] BSTR, CURRENCY."""

import decimal
import inspect

import draveltax
from draveltax import check


def test_generated_from_the_method_list():
    assert len(draveltax.METHOD_NAMES) == len(set(draveltax.METHOD_NAMES)) == 107
    assert str(inspect.signature(draveltax.Func().GNRunCommand)) == (
        "(CommandN: int, CommandI: str, CommandO: str) -> tuple")
    assert inspect.signature(draveltax.Func.GetFldFloat).return_annotation is decimal.Decimal


def test_texts_and_numbers_reach_the_register(func, daxemu, link):
    check(func.StartSeans())
    check(func.ShiftOpen(""))
    check(func.StartReceipt(0, 1, "", "", ""))
    check(func.ItemReceipt("Сыр Российский №1", "", "кг", "", 12345, 2500, 0))
    assert func.GetFldStr(5) == "308.63"
    assert func.GetFldInt(5) == 30863
    assert func.GetFldStr(0) == ""
    check(func.CancelReceipt())
    assert "Сыр Российский №1\n  2.500 кг x 123.45" in daxemu.tape()


def test_currency_results_are_exact_decimals(func, daxemu, link):
    check(func.StartSeans())
    check(func.ShiftOpen(""))
    check(func.StartReceipt(0, 1, "", "", ""))
    check(func.ItemReceipt("Мелочь", "", "шт", "", 1, 1000, 0))
    check(func.TotalReceipt())
    total = func.GetFldFloat(5)
    assert isinstance(total, decimal.Decimal)
    assert total == decimal.Decimal("0.01") and total.as_tuple().exponent == -4
    check(func.CancelReceipt())


def test_inout_text_comes_back_replaced(func, daxemu):
    check(func.OpenDLL("Иванова", "", daxemu.serial, 0))
    check(func.StartSeans())
    frame, answer = func.GetCommand(), func.GetAnswer()
    # The same request once more, raw; ReadComm replaces its text argument
    # with what the register answered.
    assert func.WriteComm(frame, len(frame)) == len(frame)
    count, text = func.ReadComm("a stale text", len(answer))
    assert (count, text[:4]) == (len(answer), answer[:4])


def test_inout_text_comes_back_unchanged(func, daxemu, link):
    check(func.StartSeans())
    assert func.GNRunCommand(1, "", "") == (0, "")
    assert func.GNRunCommand(CommandN=1, CommandI="", CommandO="текст") == (0, "текст")


def test_two_funcs_share_the_driver_state(func, daxemu):
    check(func.OpenTCPDLL("Иванова", "", daxemu.host, daxemu.port, 0))
    with draveltax.Func() as other:
        assert other.OpenTCPDLL("Петров", "", daxemu.host, daxemu.port, 0) == 178
        check(other.StartSeans())
        assert func.GetAnswer() == other.GetAnswer() != ""
