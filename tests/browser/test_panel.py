"""The emulator's panel driven as a person would: a receipt printed by the
driver appears on the tape, the drawer opened by its pulse is closed from the
page, a fault armed on the page reaches the driver's next command."""
import json
import re
import urllib.request

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import Select, WebDriverWait

from conftest import PASSWORD, SHOTS

WAIT = 30  # seconds; a bound, not an expectation


def wait(driver):
    return WebDriverWait(driver, WAIT)


def text_of(driver, element_id):
    return driver.find_element(By.ID, element_id).text


def wait_live(driver):
    wait(driver).until(EC.text_to_be_present_in_element((By.ID, "live"), "live"))


def api(emulator, path):
    with urllib.request.urlopen(emulator.url + path, timeout=WAIT) as r:
        body = r.read().decode("utf-8")
        return json.loads(body) if r.headers.get_content_type() == "application/json" else body


OPEN_TCP = 'OpenTCPDLL "Иванова", "%s", EMU_HOST, EMU_PORT, 0\nStartSeans\n' % PASSWORD


def test_receipt_appears_on_the_tape_without_a_reload(page, emulator):
    wait_live(page)
    page.execute_script("window.daxStillHere = true")
    out = emulator.daxcli(OPEN_TCP + """
ShiftOpen "Смена открыта"
StartReceipt 0, 1, "", "", ""
ItemReceipt "Хлеб ржаной", "4601234567890", "шт", "", 4590, 2000, 0
ItemReceipt "Молоко 3,2%", "4607654321098", "шт", "", 8900, 1000, 0
TotalReceipt
TenderReceipt 0, 20000, ""
CloseReceipt
CloseDLL
""")
    assert re.search(r"^CloseReceipt\s+0\s", out, re.M), out
    for shown in ("Хлеб ржаной", "Молоко 3,2%", "180.80"):
        wait(page).until(EC.text_to_be_present_in_element((By.ID, "tape"), shown))
    assert page.execute_script("return window.daxStillHere === true"), "the page reloaded"
    # The receipt is a sheet of its own after the shift's opening document.
    sheets = page.find_elements(By.CSS_SELECTOR, "#tape .document")
    assert len(sheets) >= 2 and "Хлеб ржаной" in sheets[-1].text
    wait(page).until(EC.text_to_be_present_in_element((By.ID, "st-receipt-number"), "1"))
    assert "open" in text_of(page, "st-shift")
    # The download is the same tape as text.
    link = page.find_element(By.ID, "tape-download")
    assert link.get_attribute("download") == "tape.txt"
    tape = api(emulator, "/api/tape")
    assert "Хлеб ржаной" in tape and "180.80" in tape

    page.save_screenshot(str(SHOTS / "panel-laptop.png"))

    # On a phone the page is one column and nothing runs off to the side.
    page.set_window_size(390, 844)
    wait(page).until(lambda d: d.execute_script(
        "return document.documentElement.scrollWidth <= window.innerWidth"))


def test_drawer_opens_on_the_pulse_and_closes_from_the_page(page, emulator):
    wait_live(page)
    assert text_of(page, "drawer-state") == "closed"
    assert not page.find_element(By.ID, "drawer-close").is_enabled()
    emulator.daxcli(OPEN_TCP + 'CashDriverOpen\nShowDisplay "ИТОГО 180.80", 12\nCloseDLL\n')
    wait(page).until(EC.text_to_be_present_in_element((By.ID, "drawer-state"), "open"))
    wait(page).until(EC.text_to_be_present_in_element((By.ID, "display"), "ИТОГО 180.80"))
    assert text_of(page, "drawer-openings") == "opened 1 time"
    page.find_element(By.ID, "drawer-close").click()
    wait(page).until(EC.text_to_be_present_in_element((By.ID, "drawer-state"), "closed"))
    assert api(emulator, "/api/state")["drawer"] == {"open": False, "openings": 1}


def test_fault_armed_on_the_page_hits_the_next_command(page, emulator):
    wait_live(page)
    # A fault armed and disarmed again leaves nothing behind.
    Select(page.find_element(By.ID, "fault-kind")).select_by_value("silent")
    page.find_element(By.ID, "fault-always").click()
    page.find_element(By.ID, "fault-code").send_keys("35")
    page.find_element(By.ID, "fault-arm").click()
    armed = (By.CSS_SELECTOR, "#armed li")
    wait(page).until(EC.text_to_be_present_in_element(armed, "silent always on 35"))
    page.find_element(By.CSS_SELECTOR, "#armed li button.disarm").click()
    wait(page).until(lambda d: not d.find_elements(*armed))

    # A lost answer, once, to any command: the driver's next one meets it.
    Select(page.find_element(By.ID, "fault-kind")).select_by_value("lose")
    page.find_element(By.ID, "fault-always").click()
    count = page.find_element(By.ID, "fault-count")
    count.clear()
    count.send_keys("1")
    page.find_element(By.ID, "fault-code").clear()
    page.find_element(By.ID, "fault-arm").click()
    wait(page).until(EC.text_to_be_present_in_element(armed, "lose 1\u00d7 on any command"))
    assert api(emulator, "/api/faults")["armed"][0]["kind"] == "lose"

    out = emulator.daxcli('OpenDLL "Иванова", "%s", EMU_SERIAL, 0\n'
                          "SetCommTimeoutMs 300, 300\nStartSeans\nGetNumbers\nCloseDLL\n" % PASSWORD,
                          calls_may_fail=True)
    start = re.search(r"^StartSeans\s+(\d+)\s+(.*)$", out, re.M)
    assert start and start.group(1) != "0" and "Таймаут" in start.group(2), out
    assert re.search(r"^GetNumbers\s+0\s", out, re.M), out

    wait(page).until(EC.text_to_be_present_in_element((By.ID, "fired"), "lose hit command 01"))
    wait(page).until(lambda d: not d.find_elements(*armed))
    # The exchange shows the frames as the driver's trace does, the password hidden.
    wait(page).until(EC.text_to_be_present_in_element((By.ID, "exchange"), "<STX>****"))
    source = page.page_source
    assert PASSWORD not in source and "37 37 33 31" not in source
