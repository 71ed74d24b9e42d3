"""The type stub of Func says what the methods made at run time take and give,
and every method's help gives the units of its numbers."""

import ast
import inspect
import os
import re

from conftest import _PACKAGE_PARENT

import draveltax
from draveltax import _methods

_PY_NAMES = {int: "int", str: "str"}
# What the stub writes for a result: the pair of a method with an [in,out]
# text has its own element types there.
_STUB_RESULTS = {"I4": "int", "BSTR": "str", "CY": "Decimal"}


def _stub_methods():
    path = os.path.join(_PACKAGE_PARENT, "draveltax", "_func.pyi")
    with open(path, encoding="utf-8") as stub:
        tree = ast.parse(stub.read())
    func = next(node for node in tree.body if isinstance(node, ast.ClassDef) and node.name == "Func")
    return [node for node in func.body
            if isinstance(node, ast.FunctionDef) and not node.name.startswith("_") and node.name != "close"]


def test_the_stub_has_every_method_in_order_as_it_runs():
    stubbed = _stub_methods()
    assert [node.name for node in stubbed] == list(draveltax.METHOD_NAMES)
    for node, (name, _dispid, result, params, help_line) in zip(stubbed, _methods.METHODS):
        runtime = inspect.signature(getattr(draveltax.Func, name))
        names = [argument.arg for argument in node.args.args]
        assert names == list(runtime.parameters), name
        annotations = [ast.unparse(argument.annotation) for argument in node.args.args[1:]]
        assert annotations == [_PY_NAMES[p.annotation] for p in list(runtime.parameters.values())[1:]]
        returns = _STUB_RESULTS[result]
        if any(kind == "INOUT_BSTR" for _, kind in params):
            returns = "tuple[%s, str]" % returns
        assert ast.unparse(node.returns) == returns, name
        assert ast.get_docstring(node) == help_line
        assert help_line in getattr(draveltax.Func, name).__doc__


# The parameters that are money or a quantity, and the unit their help gives.
# (Count without the underscore is a number of bytes.)
_UNITS = {"Sum": "in 1/100", "_Sum": "in 1/100", "_Price": "in 1/100", "_TenderSum": "in 1/100",
          "_Count": "in 1/1000", "_Percent": "in 1/1000"}


def test_help_gives_the_unit_of_every_amount_and_quantity():
    missing = [(name, parameter) for name, _dispid, _result, params, help_line in _methods.METHODS
               for parameter, _kind in params
               if parameter in _UNITS and not re.search(_UNITS[parameter] + r"(?!\d)", help_line)]
    assert missing == []
    assert all(entry[4] for entry in _methods.METHODS)
