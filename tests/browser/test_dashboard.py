"""daxd's dashboard driven as an operator would: a receipt a till posts shows
up done with its key, an uncertain job is resolved from the page and the
register's queue runs again, a test receipt is printed from the form of a
page that has to be given the service's token."""
import re
import signal
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import Select, WebDriverWait

from conftest import PASSWORD, SHOTS, http

WAIT = 30  # seconds; a bound, not an expectation

RECEIPT = {"doc_type": 0, "copies": 1,
           "items": [{"name": "Хлеб", "code": "460123", "unit": "шт", "section": "1",
                      "price": 4590, "quantity": 2000, "type": 1}],
           "payments": [{"type": 0, "amount": 20000, "card": ""}]}


def wait(driver, seconds=WAIT):
    return WebDriverWait(driver, seconds)


def job_row(job):
    return (By.CSS_SELECTOR, '#jobs li.job[data-job="%d"]' % job)


def register_card():
    return (By.CSS_SELECTOR, '#registers li.register[data-name="emu"]')


# The dashboard replaces its job rows and register cards on every poll: an
# element found by one call may be gone by the next. So each read below finds
# and reads in one script, and a wait returns what it saw when it held.
def text_now(driver, locator):
    """What the element shows at this moment, or None when there is none."""
    return driver.execute_script(
        "const e = document.querySelector(arguments[0]); return e ? e.innerText : null;",
        locator[1])


def wait_text(driver, locator, text):
    """The element's text, once it shows text."""
    def shows(d):
        now = text_now(d, locator)
        return now if now is not None and text in now else False
    return wait(driver).until(shows)


def wait_job_with_key(driver, key, text):
    """The number of the job row that shows key, once it shows text too."""
    return int(wait(driver).until(lambda d: d.execute_script("""
        for (const row of document.querySelectorAll("#jobs li.job"))
          if (row.innerText.includes(arguments[0]) && row.innerText.includes(arguments[1]))
            return row.dataset.job;
        return null;""", key, text)))


def wait_live(driver):
    wait(driver).until(EC.text_to_be_present_in_element((By.ID, "live"), "live"))


def open_shift(daxd, **kw):
    r = daxd.call("POST", "/v1/registers/emu/shift/open", {}, key="shift-open", **kw)
    assert r.status == 201, r.body


def assert_no_password(driver, daxd, token=None):
    """Neither the page nor any route it reads shows the data-transfer password."""
    # As a word of its own: a port, a pid or a key may hold its digits.
    password = re.compile(r"(?<![0-9A-Za-z])%s(?![0-9A-Za-z])" % re.escape(PASSWORD))
    texts = [driver.page_source]
    for path in ("/", "/dashboard.js", "/v1/registers", "/v1/jobs?limit=200", "/openapi.json"):
        texts.append(str(daxd.call("GET", path, token=token).body))
    for text in texts:
        assert not password.search(text)


def test_a_posted_receipt_appears_done_with_its_key(dashboard, daxd):
    daxd.start()
    open_shift(daxd)
    dashboard.get(daxd.url + "/")
    wait_live(dashboard)
    dashboard.execute_script("window.daxStillHere = true")

    r = daxd.call("POST", "/v1/registers/emu/receipts", RECEIPT, key="till-0001")
    assert r.status == 201 and r.body["state"] == "done", r.body
    job = r.body["job"]
    row = job_row(job)
    text = wait_text(dashboard, row, "done")
    for shown in ("till-0001", "receipt %d" % r.body["result"]["number"], "total 91.80",
                  "change 108.20"):
        assert shown in text, text
    # The steps are there to unfold, and stay unfolded while the page polls.
    # The row clicked is marked: the next poll's row carries no mark.
    dashboard.execute_script("""const row = document.querySelector(arguments[0]);
        row.dataset.clicked = "yes"; row.querySelector("summary").click();""", row[1])
    wait(dashboard).until(EC.invisibility_of_element_located(
        (By.CSS_SELECTOR, row[1] + '[data-clicked="yes"]')))
    wait_text(dashboard, (By.CSS_SELECTOR, row[1] + " .steps"), "CloseReceipt")
    # The newest job is on top, the register's counters moved without a reload.
    assert text_now(dashboard, (By.CSS_SELECTOR, "#jobs li.job .id")) == "#%d" % job
    card_text = wait_text(dashboard, register_card(), "open")
    assert "answers" in card_text and "up, pid" in card_text, card_text
    assert dashboard.execute_script("return window.daxStillHere === true"), "the page reloaded"
    assert not dashboard.find_element(By.ID, "uncertain-section").is_displayed()
    assert_no_password(dashboard, daxd)
    dashboard.save_screenshot(str(SHOTS / "dashboard-laptop.png"))

    # On a phone the page is one column and nothing runs off to the side.
    dashboard.set_window_size(390, 844)
    wait(dashboard).until(lambda d: d.execute_script(
        "return document.documentElement.scrollWidth <= window.innerWidth"))


def arm(daxd, fault):
    r = http(daxd.emulator.url + "/api/faults", "POST", fault)
    assert r.status == 201, r.body
    return r.body["id"]


def test_an_uncertain_job_is_resolved_from_the_page(dashboard, daxd):
    daxd.start(answer_ms=10000)
    open_shift(daxd)
    # The close is carried out but its answer comes late; the service goes
    # meanwhile, and the register then answers nothing at all.
    arm(daxd, {"kind": "late", "count": 1, "code": "14"})
    started = daxd.call("POST", "/v1/registers/emu/receipts?wait=0", RECEIPT, key="lost-close")
    assert started.status == 202, started.body
    job = started.body["job"]
    deadline = time.monotonic() + WAIT
    while not any(s["method"] == "CloseReceipt" and s["state"] == "sent"
                  for s in daxd.call("GET", "/v1/jobs/%d?wait=0" % job).body["steps"]):
        assert time.monotonic() < deadline, "CloseReceipt was never in flight"
    daxd.stop(signal.SIGKILL)
    silent = arm(daxd, {"kind": "silent", "always": True})
    daxd.start(answer_ms=300, deadline_ms=1000)
    r = daxd.call("GET", "/v1/jobs/%d?wait=60" % job)
    assert r.body["state"] == "uncertain", r.body

    dashboard.get(daxd.url + "/")
    wait_live(dashboard)
    card = (By.CSS_SELECTOR, '#uncertain li.uncertain-job[data-job="%d"]' % job)
    wait(dashboard).until(EC.visibility_of_element_located(card))
    text = dashboard.find_element(*card).text
    assert "lost-close" in text and "CloseReceipt was sent" in text, text
    assert "receipt 1 on the tape means it printed" in text, text
    wait(dashboard).until(EC.text_to_be_present_in_element(register_card(), "is uncertain"))
    assert daxd.call("POST", "/v1/registers/emu/receipts", RECEIPT, key="next-sale").status == 423
    # It did print: the emulator carried the close out before its late answer.
    assert http(daxd.emulator.url + "/api/tape").body.count("СДАЧА") == 1
    dashboard.save_screenshot(str(SHOTS / "dashboard-uncertain.png"))
    assert http(daxd.emulator.url + "/api/faults/%d" % silent, "DELETE").status == 200

    dashboard.find_element(By.CSS_SELECTOR, card[1] + " input.note-input").send_keys("on the tape")
    dashboard.find_element(By.CSS_SELECTOR, card[1] + " button.resolve-printed").click()
    wait(dashboard).until(EC.invisibility_of_element_located((By.ID, "uncertain-section")))
    assert "resolved by the operator: printed" in wait_text(dashboard, job_row(job), "done")
    wait(dashboard).until(lambda d: "is uncertain" not in (text_now(d, register_card()) or
                                                            "is uncertain"))
    resolved = daxd.call("GET", "/v1/jobs/%d" % job).body
    assert resolved["result"] == {"resolved_by": "operator", "printed": True, "note": "on the tape"}

    # The queue runs again: the next sale prints.
    r = daxd.call("POST", "/v1/registers/emu/receipts", RECEIPT, key="next-sale")
    assert r.status == 201 and r.body["state"] == "done", r.body
    wait(dashboard).until(EC.text_to_be_present_in_element(job_row(r.body["job"]), "done"))
    assert http(daxd.emulator.url + "/api/tape").body.count("СДАЧА") == 2


TOKEN = "s3cret-token-for-the-dashboard"


def test_the_form_prints_a_test_receipt_with_the_token_it_is_given(dashboard, daxd):
    daxd.start(token=TOKEN)
    assert daxd.call("GET", "/v1/registers").status == 401
    open_shift(daxd, token=TOKEN)
    dashboard.get(daxd.url + "/")
    # The page holds no data and no token: it asks for one.
    token_box = (By.ID, "token")
    wait(dashboard).until(EC.visibility_of_element_located(token_box))
    wait(dashboard).until(EC.text_to_be_present_in_element((By.ID, "live"), "token needed"))
    dashboard.find_element(*token_box).send_keys("wrong")
    dashboard.find_element(By.ID, "token-save").click()
    wait(dashboard).until(EC.text_to_be_present_in_element((By.ID, "token-note"), "refused"))
    dashboard.find_element(*token_box).send_keys(TOKEN)
    dashboard.find_element(By.ID, "token-save").click()
    wait_live(dashboard)
    wait(dashboard).until(EC.presence_of_element_located(register_card()))
    assert TOKEN not in dashboard.page_source
    assert dashboard.execute_script("return sessionStorage.getItem('daxd-token')") == TOKEN

    Select(dashboard.find_element(By.ID, "tr-register")).select_by_value("emu")
    for field, value in (("tr-name", "Проверка связи"), ("tr-price", "12.34"),
                         ("tr-quantity", "2"), ("tr-paid", "")):
        box = dashboard.find_element(By.ID, field)
        box.clear()
        box.send_keys(value)
    key = dashboard.find_element(By.ID, "tr-key").text
    assert key.startswith("dash-") and len(key) == 37, key
    dashboard.find_element(By.ID, "tr-print").click()
    result = (By.ID, "tr-result")
    wait(dashboard).until(EC.text_to_be_present_in_element(result, "done"))
    assert "total 24.68" in dashboard.find_element(*result).text
    # A new key for the next receipt; the job shows the one it was sent with.
    assert dashboard.find_element(By.ID, "tr-key").text != key
    job = wait_job_with_key(dashboard, key, "done")
    stored = daxd.call("GET", "/v1/jobs/%d" % job, token=TOKEN).body
    assert stored["key"] == key and stored["result"]["total"] == 2468, stored
    assert http(daxd.emulator.url + "/api/tape").body.count("Проверка связи") == 1

    # A price that is no amount is refused in the page, and nothing is sent.
    price = dashboard.find_element(By.ID, "tr-price")
    price.clear()
    price.send_keys("12.345")
    dashboard.execute_script(
        "document.getElementById('test-receipt').dispatchEvent(new Event('submit', {cancelable: true}))")
    wait(dashboard).until(EC.text_to_be_present_in_element(result, "amounts like"))
    assert len(daxd.call("GET", "/v1/jobs", token=TOKEN).body["jobs"]) == 2
    assert_no_password(dashboard, daxd, token=TOKEN)
