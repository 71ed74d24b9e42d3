"""The pages for the shop in the language the browser asks for: the
dashboard opens and closes the shift and prints the X report with a key of
each click's own, the Z report only after a confirmation, and shows the
register's money registers; the panel's tape shows a 60-column slip whole;
the technician's page runs any method from its own form through the
register's queue."""
import re

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import Select, WebDriverWait

from conftest import PASSWORD, http

WAIT = 30  # seconds; a bound, not an expectation
TOKEN = "token-of-the-technician"

# What the pages say in each language, and how they count.
LANGUAGES = {
    "ru": {"accept": "ru-RU,ru", "live": "на связи", "done": "выполнено", "open": "открыта",
           "closed": "закрыта", "money1": "денежный регистр 1", "z_question": "Z-отчёт",
           "shift_title": "Смена", "paper": "Чековая лента", "drawer": "открывался 0 раз"},
    "en": {"accept": "en-GB,en", "live": "live", "done": "done", "open": "open",
           "closed": "closed", "money1": "money register 1", "z_question": "Z report",
           "shift_title": "Shift", "paper": "Paper tape", "drawer": "opened 0 times"},
}
COUNTS = [1, 2, 5, 11, 21, 22, 25, 111, 0]


def steps_text(lang, n):
    """The count of steps as each language says it."""
    if lang == "en":
        return "%d step%s" % (n, "" if n == 1 else "s")
    if n % 10 == 1 and n % 100 != 11:
        return "%d шаг" % n
    if 2 <= n % 10 <= 4 and not 12 <= n % 100 <= 14:
        return "%d шага" % n
    return "%d шагов" % n


def wait(driver):
    return WebDriverWait(driver, WAIT)


def text_is_there(locator, text):
    """The text in the element found now: the page may have replaced the one
    found before."""
    return EC.text_to_be_present_in_element(locator, text)


@pytest.fixture
def speak(browser):
    """Makes the browser ask for a language (Accept-Language and
    navigator.languages) until the test ends."""
    agent = browser.execute_script("return navigator.userAgent")
    before = ",".join(browser.execute_script("return navigator.languages"))

    def use(lang, accept=None):
        browser.execute_cdp_cmd("Emulation.setUserAgentOverride", {
            "userAgent": agent, "acceptLanguage": accept or LANGUAGES[lang]["accept"]})
        return LANGUAGES[lang]

    yield use
    browser.execute_cdp_cmd("Emulation.setUserAgentOverride",
                            {"userAgent": agent, "acceptLanguage": before})


def test_a_language_nobody_offers_falls_back_to_russian(browser, speak, emulator):
    speak("ru", accept="de-DE,fr")
    browser.get(emulator.url + "/")
    wait(browser).until(text_is_there((By.ID, "paper-title"), "Чековая лента"))
    assert browser.find_element(By.TAG_NAME, "html").get_attribute("lang") == "ru"
    browser.get("about:blank")


@pytest.mark.parametrize("lang", ["ru", "en"])
def test_the_panel_speaks_the_browsers_language_and_shows_a_wide_slip_whole(
        page, emulator, speak, lang):
    texts = speak(lang)
    page.get(emulator.url + "/")
    wait(page).until(text_is_there((By.ID, "live"), texts["live"]))
    assert page.find_element(By.TAG_NAME, "html").get_attribute("lang") == lang
    assert page.find_element(By.ID, "paper-title").text == texts["paper"]
    assert page.find_element(By.ID, "drawer-openings").text == texts["drawer"]
    # A slip on the sheet: a rule of 60 columns and a field in the last ones.
    emulator.daxcli('OpenTCPDLL "Иванова", "%s", EMU_HOST, EMU_PORT, 0\nStartSeans\n'
                    'ShiftOpen ""\n'
                    "OpenFiscalDoc 0, 0, 0, 1, 1, 1, 2, 0, 0, 12345\n"
                    "AddPosField 1, 0, 0, 1, 20, 0, 2, 0, 0, 2, 20, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0\n"
                    'AddFreeField 6, 44, 0, 0, 0, "КОНЕЦ СТРОКИ"\n'
                    "PrintFiscalSlip\nCloseDLL\n" % PASSWORD)
    wait(page).until(text_is_there((By.ID, "tape"), "КОНЕЦ СТРОКИ"))
    widths = page.execute_script("""
        const sheet = Array.from(document.querySelectorAll('#tape .document'))
          .find((d) => d.textContent.includes('КОНЕЦ СТРОКИ'));
        const tape = document.getElementById('tape');
        const ruler = Math.max(...sheet.textContent.split('\\n').map((l) => l.length));
        return [ruler, sheet.scrollWidth, sheet.clientWidth, tape.scrollWidth, tape.clientWidth];""")
    ruler, sheet_scroll, sheet_client, tape_scroll, tape_client = widths
    assert ruler >= 60, widths
    assert sheet_scroll <= sheet_client and tape_scroll <= tape_client, widths


def totals_read(daxd):
    """The last job is the page's read of the totals, ended, and the page can
    be clicked again."""
    def settled(driver):
        last = daxd.call("GET", "/v1/jobs?limit=1").body["jobs"][0]
        return (last["kind"] == "calls" and last["state"] == "done" and
                EC.element_to_be_clickable((By.ID, "sh-z"))(driver))
    return settled


def job_keys(daxd, token=None):
    return [(j["kind"], j.get("key", "")) for j in
            reversed(daxd.call("GET", "/v1/jobs?limit=200", token=token).body["jobs"])]


@pytest.mark.parametrize("lang", ["ru", "en"])
def test_the_dashboard_runs_the_shift_in_the_browsers_language(dashboard, daxd, speak, lang):
    texts = speak(lang)
    daxd.start()
    dashboard.get(daxd.url + "/")
    wait(dashboard).until(text_is_there((By.ID, "live"), texts["live"]))
    assert dashboard.find_element(By.ID, "shift-title").text == texts["shift_title"]
    assert dashboard.execute_script(
        "return %r.map((n) => tr('steps', {n}))" % COUNTS) == [steps_text(lang, n) for n in COUNTS]
    Select(dashboard.find_element(By.ID, "sh-register")).select_by_value("emu")
    card = (By.CSS_SELECTOR, '#registers li.register[data-name="emu"] dl')
    result = (By.ID, "sh-result")

    dashboard.find_element(By.ID, "sh-open").click()
    wait(dashboard).until(text_is_there(result, texts["done"]))
    wait(dashboard).until(text_is_there(card, texts["open"]))
    # The totals are read after the action, as the register reports them.
    wait(dashboard).until(totals_read(daxd))
    wait(dashboard).until(text_is_there((By.ID, "sh-totals"), texts["money1"]))
    assert len(dashboard.find_elements(By.CSS_SELECTOR, "#sh-totals dt")) == 19

    dashboard.find_element(By.ID, "sh-x").click()
    wait(dashboard).until(totals_read(daxd))
    assert http(daxd.emulator.url + "/api/tape").body.count("ОТЧЕТ БЕЗ ГАШЕНИЯ") == 1

    # The Z report asks first; said no to, nothing is sent.
    sent = len(job_keys(daxd))
    dashboard.find_element(By.ID, "sh-z").click()
    question = (By.ID, "sh-z-question")
    wait(dashboard).until(EC.visibility_of_element_located(question))
    assert texts["z_question"] in dashboard.find_element(*question).text
    dashboard.find_element(By.ID, "sh-z-no").click()
    wait(dashboard).until(EC.invisibility_of_element_located(question))
    assert len(job_keys(daxd)) == sent
    dashboard.find_element(By.ID, "sh-z").click()
    wait(dashboard).until(EC.visibility_of_element_located(question))
    dashboard.find_element(By.ID, "sh-z-yes").click()
    wait(dashboard).until(text_is_there(card, texts["closed"]))
    wait(dashboard).until(totals_read(daxd))
    assert http(daxd.emulator.url + "/api/tape").body.count("ОТЧЕТ С ГАШЕНИЕМ") == 1

    jobs = job_keys(daxd)
    assert [k for k, _ in jobs] == ["shift_open", "calls", "xreport", "calls", "shift_close",
                                    "calls"], jobs
    keys = [key for _, key in jobs]
    assert all(re.fullmatch(r"dash-[0-9a-f]{32}", key) for key in keys), keys
    assert len(set(keys)) == len(keys), keys
    # A row counts its steps in the page's language once unfolded (lists
    # carry none), read in one go: a poll may replace the rows at any moment,
    # and keeps an unfolded one unfolded.
    newest = daxd.call("GET", "/v1/jobs?limit=1").body["jobs"][0]["job"]
    count = len(daxd.call("GET", "/v1/jobs/%d" % newest).body["steps"])
    dashboard.execute_script(
        "document.querySelector('#jobs li.job[data-job=\"%d\"] > details').open = true" % newest)
    wait(dashboard).until(lambda d: d.execute_script(
        "const s = document.querySelector('#jobs li.job[data-job=\"%d\"] summary');"
        "return s && s.textContent" % newest) == steps_text(lang, count))

def set_field(driver, element_id, value):
    box = driver.find_element(By.ID, element_id)
    box.clear()
    box.send_keys(value)


def test_the_technicians_page_runs_a_method_from_its_form_in_the_queue(dashboard, daxd, speak):
    speak("en")
    daxd.start(answer_ms=10000, token=TOKEN)
    assert daxd.call("GET", "/v1/methods").status == 401
    methods = daxd.call("GET", "/v1/methods", token=TOKEN).body["methods"]
    assert len(methods) == 107 and len({m["name"] for m in methods}) == 107
    assert daxd.call("POST", "/v1/registers/emu/shift/open", {}, key="t-open",
                     token=TOKEN).status == 201
    dashboard.get(daxd.url + "/technician")
    wait(dashboard).until(EC.visibility_of_element_located((By.ID, "token")))
    set_field(dashboard, "token", TOKEN)
    dashboard.find_element(By.ID, "token-save").click()
    wait(dashboard).until(text_is_there((By.ID, "live"), "live"))

    # Types and units come from the method list and its help.
    set_field(dashboard, "tc-filter", "ItemReceipt")
    Select(dashboard.find_element(By.ID, "tc-method")).select_by_value("ItemReceipt")
    params = (By.ID, "tc-params")
    wait(dashboard).until(text_is_there(params, "_Price"))
    text = dashboard.find_element(*params).text
    for shown in ("_WareName\ntext", "_Price\ninteger, 32 bits, money in 1/100",
                  "_Count\ninteger, 32 bits, quantity in 1/1000", "_WareType\ninteger, 32 bits\n"):
        assert shown in text + "\n", text
    assert "7 parameters" in dashboard.find_element(By.ID, "tc-signature").text
    # The service's own methods cannot be sent from the page.
    set_field(dashboard, "tc-filter", "OpenTCPDLL")
    wait(dashboard).until(text_is_there((By.ID, "tc-status"), "keeps this method"))
    assert not dashboard.find_element(By.ID, "tc-run").is_enabled()

    # A receipt whose close is answered late holds the register's queue; the
    # call from the page waits behind it.
    assert http(daxd.emulator.url + "/api/faults", "POST",
                {"kind": "late", "count": 1, "code": "14"}).status == 201
    RECEIPT = {"doc_type": 0, "copies": 1,
               "items": [{"name": "Хлеб", "price": 4590, "quantity": 1000, "type": 1}],
               "payments": [{"type": 0, "amount": 5000, "card": ""}]}
    sale = daxd.call("POST", "/v1/registers/emu/receipts?wait=0", RECEIPT, key="t-sale",
                     token=TOKEN).body["job"]
    set_field(dashboard, "tc-filter", "GetNumbers")
    wait(dashboard).until(text_is_there((By.ID, "tc-signature"), "0 parameters"))
    dashboard.find_element(By.ID, "tc-run").click()
    wait(dashboard).until(text_is_there((By.ID, "tc-status"), "done"))
    assert daxd.call("GET", "/v1/jobs/%d" % sale, token=TOKEN).body["state"] == "done"
    assert dashboard.find_element(By.ID, "tc-code").text == "0"
    assert dashboard.find_element(By.ID, "tc-message").text
    # Counted after the sale: what the register says now, with nothing run since.
    fields = [e.text for e in dashboard.find_elements(By.CSS_SELECTOR, "#tc-answer-fields li")]
    now = daxd.call("POST", "/v1/registers/emu/calls",
                    {"calls": [{"method": "GetNumbers", "args": [], "fields": True}]},
                    token=TOKEN).body["result"]["calls"][0]["fields"]
    assert fields == now and len(fields) == 7, (fields, now)
    # The frames of the call's own exchange, the password starred.
    request = dashboard.find_element(By.ID, "tc-request").text
    # The packet identifier, then the command's code.
    assert re.match(r"<STX>\*{4}(.|<..>)35<FS>", request), request
    answer = dashboard.find_element(By.ID, "tc-answer").text
    assert re.match(r"<STX>(.|<..>)35<FS>.*<FS><ETX>", answer), answer
    assert PASSWORD not in dashboard.page_source and TOKEN not in dashboard.page_source

    # A bad integer is refused in the page: nothing is sent.
    sent = len(job_keys(daxd, token=TOKEN))
    set_field(dashboard, "tc-filter", "GetArt")
    wait(dashboard).until(text_is_there((By.ID, "tc-params"), "_DepNum"))
    set_field(dashboard, "tc-arg-0", "1.5")
    dashboard.find_element(By.ID, "tc-run").click()
    wait(dashboard).until(text_is_there((By.ID, "tc-status"), "_DepNum: an integer is needed"))
    assert len(job_keys(daxd, token=TOKEN)) == sent
