"""A whole sales day through the package, over both links, and the package
README's example as it stands."""

import decimal
import os
import re
import subprocess
import sys

from conftest import SOURCE_DIR, _PACKAGE_PARENT

import draveltax
from draveltax import check


def test_sales_day(func, daxemu, link):
    check(func.StartSeans())
    check(func.SetHeader('ООО "Ромашка"', "г. Москва, ул. Лесная, 5", "Магазин у дома",
                         "Добро пожаловать!"))
    check(func.SetTail("Спасибо за покупку!", "Ждём вас снова", "", ""))
    check(func.SetOperNames("Иванова", "Петров", "", "", "", "", 0))
    check(func.ShiftOpen("Смена открыта"))

    check(func.StartReceipt(0, 1, "", "", ""))
    check(func.ItemReceipt("Хлеб ржаной", "4601234567890", "шт", "", 4590, 2000, 0))
    check(func.ItemReceipt("Молоко 3,2% 1 л", "4607654321098", "шт", "", 8900, 1000, 0))
    check(func.ItemReceipt("Яблоки", "2000000000015", "кг", "", 12990, 1250, 0))
    check(func.SubTotalReceipt())
    check(func.ComissionReceipt(0, 5000, 0))
    check(func.TotalReceipt())
    assert func.GetFldStr(5) == "326.02"
    assert func.GetFldFloat(5) == decimal.Decimal("326.02")
    check(func.TenderReceipt(1, 10000, "VISA ****1234"))
    check(func.TenderReceipt(0, 25000, ""))
    assert func.GetFldStr(6) == "23.98"
    check(func.CloseReceipt())

    check(func.ToCash(500000))
    check(func.FromCash(150000))
    check(func.XReport())
    check(func.ShiftClose())
    check(func.CloseDLL())

    tape = daxemu.tape()
    for line in ["Хлеб ржаной", "СКИДКА 5.000%", "ИТОГ                             =326.02",
                 "СДАЧА                             =23.98", "Спасибо за покупку!"]:
        assert line in tape


def readme_example():
    """The first Python block of python/README.md: the sales day."""
    with open(os.path.join(SOURCE_DIR, "python", "README.md"), encoding="utf-8") as readme:
        text = readme.read()
    return re.search(r"^```python\n(.*?)^```$", text, re.S | re.M).group(1)


def test_readme_example_runs():
    env = dict(os.environ, PYTHONPATH=_PACKAGE_PARENT)
    done = subprocess.run([sys.executable, "-c", readme_example()], env=env, cwd=SOURCE_DIR,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert "to pay 326.02, change 23.98" in done.stdout
    assert "ИТОГ                             =326.02" in done.stdout
