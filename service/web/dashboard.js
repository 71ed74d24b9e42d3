// The daxd dashboard: polls the JSON routes and calls the same ones a till
// does. Every value from the service goes into the page as text, never as
// markup.
"use strict";

const POLL_MS = 1000;
const JOBS_SHOWN = 30;
// An answer's fields 1 to 4 are the frame's own; the command's start at 5.
const FIRST_ANSWER_FIELD = 5;

const TEXTS = {
  ru: {
    title: "daxd: касса",
    uncertain_title: "Ждёт решения",
    uncertain_note: "Касса не сообщила, напечатаны ли эти задания, и её очередь остановлена. Посмотрите на ленту кассы и скажите, что на ней.",
    registers_title: "Кассы",
    shift_title: "Смена",
    register: "Касса",
    shift_open: "Открыть смену",
    xreport: "X-отчёт",
    shift_close: "Закрыть смену (Z-отчёт)",
    totals_read: "Прочитать итоги",
    z_confirm: "Закрыть смену на кассе {register} и напечатать Z-отчёт? Отменить это нельзя.",
    z_yes: "Закрыть смену",
    z_no: "Отмена",
    totals_title: "Итоги смены по данным кассы",
    totals_none: "итоги ещё не прочитаны",
    money_register: "денежный регистр {n}",
    key_note: "(хранится до конца задания, второй щелчок не напечатает дважды)",
    test_title: "Тестовый чек",
    item: "Товар",
    item_default: "Тестовый товар",
    price: "Цена",
    quantity: "Количество",
    paid: "Оплачено наличными",
    paid_placeholder: "сумма чека",
    print: "Печать",
    amounts_wrong: "цена, количество и оплата — числа вроде 12.50",
    printing: "печать…",
    sending: "отправка…",
    no_answer: "daxd не ответил",
    no_answer_retry: "daxd не ответил; щёлкните ещё раз, чтобы спросить о том же задании",
    jobs_title: "Последние задания",
    steps: { one: "{n} шаг", few: "{n} шага", many: "{n} шагов", other: "{n} шага" },
    steps_unfold: "шаги",
    attempt: "попытка {n}",
    no_key: "без ключа",
    job_line: "задание #{job} {state}",
    r_receipt: "чек {n}",
    r_document: "документ {n}",
    r_total: "итог {v}",
    r_change: "сдача {v}",
    r_resolved: "решено оператором: {what}",
    printed: "напечатано",
    not_printed: "не напечатано",
    c_link: "связь",
    c_worker: "процесс",
    c_worker_up: "работает, pid {pid}",
    c_worker_down: "не работает",
    c_register: "касса",
    c_answers: "отвечает",
    c_silent: "не отвечает",
    c_shift: "смена",
    c_open: "открыта",
    c_closed: "закрыта",
    c_document: "документ",
    c_receipt: "чек",
    c_profile: "профиль",
    c_profile_unknown: "неизвестен: ничего не предполагается, больше заданий закончатся неопределённо",
    c_queue: "очередь",
    c_restarts: "перезапуски",
    c_serial: "заводской номер",
    c_journal: "журнал",
    c_last_error: "последняя ошибка",
    c_none: "нет",
    contradiction: "касса противоречит своему профилю ({why}): работа по unknown; проверьте её снова",
    u_register: "касса",
    u_job: "задание",
    u_key: "ключ",
    u_why: "почему",
    u_doubt: "под вопросом",
    u_doubt_text: "{method}: {state}, ответа не было",
    u_before: "до него",
    u_before_text: "смена {shift}, документ {document}, чек {receipt}: чек {next} на ленте значит, что напечатано",
    u_title: "Задание #{job} на кассе {register}",
    u_note: "что на ленте (необязательно)",
    u_note_label: "заметка",
    u_printed: "Напечатано",
    u_not_printed: "Не напечатано",
    resolved: "решено: {state}",
    state_running: "выполняется",
    state_done: "выполнено",
    state_failed: "ошибка",
    state_uncertain: "неизвестно",
  },
  en: {
    title: "daxd dashboard",
    uncertain_title: "Waiting for a decision",
    uncertain_note: "The register could not tell whether these jobs printed, and its queue is stopped. Look at the register's tape, then say what you found.",
    registers_title: "Registers",
    shift_title: "Shift",
    register: "Register",
    shift_open: "Open the shift",
    xreport: "X report",
    shift_close: "Close the shift (Z report)",
    totals_read: "Read the totals",
    z_confirm: "Close the shift on {register} and print the Z report? This cannot be undone.",
    z_yes: "Close the shift",
    z_no: "Cancel",
    totals_title: "Shift totals as the register reports them",
    totals_none: "no totals read yet",
    money_register: "money register {n}",
    key_note: "(kept until the job ends, so a second click cannot print twice)",
    test_title: "Test receipt",
    item: "Item",
    item_default: "Test item",
    price: "Price",
    quantity: "Quantity",
    paid: "Cash paid",
    paid_placeholder: "the total",
    print: "Print",
    amounts_wrong: "price, quantity and payment are amounts like 12.50",
    printing: "printing…",
    sending: "sending…",
    no_answer: "no answer from daxd",
    no_answer_retry: "no answer from daxd; click again to ask after the same job",
    jobs_title: "Recent jobs",
    steps: { one: "{n} step", other: "{n} steps" },
    steps_unfold: "steps",
    attempt: "attempt {n}",
    no_key: "no key",
    job_line: "job #{job} {state}",
    r_receipt: "receipt {n}",
    r_document: "document {n}",
    r_total: "total {v}",
    r_change: "change {v}",
    r_resolved: "resolved by the operator: {what}",
    printed: "printed",
    not_printed: "not printed",
    c_link: "link",
    c_worker: "worker",
    c_worker_up: "up, pid {pid}",
    c_worker_down: "down",
    c_register: "register",
    c_answers: "answers",
    c_silent: "does not answer",
    c_shift: "shift",
    c_open: "open",
    c_closed: "closed",
    c_document: "document",
    c_receipt: "receipt",
    c_profile: "profile",
    c_profile_unknown: "unknown: nothing assumed, more jobs end uncertain",
    c_queue: "queue",
    c_restarts: "restarts",
    c_serial: "serial number",
    c_journal: "journal",
    c_last_error: "last error",
    c_none: "none",
    contradiction: "the register contradicted its profile ({why}): running on unknown; qualify it again",
    u_register: "register",
    u_job: "job",
    u_key: "key",
    u_why: "why",
    u_doubt: "in doubt",
    u_doubt_text: "{method} was {state}, no answer seen",
    u_before: "before it",
    u_before_text: "shift {shift}, document {document}, receipt {receipt}: a receipt {next} on the tape means it printed",
    u_title: "Job #{job} on {register}",
    u_note: "what the tape shows (optional)",
    u_note_label: "note",
    u_printed: "It printed",
    u_not_printed: "It did not print",
    resolved: "resolved: {state}",
    state_running: "running",
    state_done: "done",
    state_failed: "failed",
    state_uncertain: "uncertain",
  },
};

const { tr, apply: applyTexts } = makeTexts(TEXTS);

// The job states by name; a state this page does not know shows as sent.
function stateText(state) {
  return TEXTS.en["state_" + state] !== undefined ? tr("state_" + state) : state;
}

function money(cents) {
  if (typeof cents !== "number") return "—";
  const sign = cents < 0 ? "-" : "";
  const a = Math.abs(cents);
  return sign + Math.floor(a / 100) + "." + String(a % 100).padStart(2, "0");
}

// "12.5" in units of 1/scale, or null when it is not such a number.
function parseUnits(text, decimals) {
  const m = /^(\d+)(?:[.,](\d+))?$/.exec(text.trim());
  if (!m || (m[2] || "").length > decimals) return null;
  const frac = (m[2] || "").padEnd(decimals, "0");
  const v = Number(m[1] + frac);
  return Number.isSafeInteger(v) && v <= 2147483647 ? v : null;
}

function stepItems(steps) {
  return (steps || []).map((s) => el("li", { class: "step step-" + s.state },
    el("span", { class: "method", text: s.method }),
    el("span", { class: "ret", text: String(s.ret) }),
    el("span", { class: "msg", text: s.message || "" }),
    el("span", { class: "step-state",
      text: s.state + (s.attempt > 1 ? " (" + tr("attempt", { n: s.attempt }) + ")" : "") })));
}

// Lists carry the steps of uncertain jobs only: the others' come with the
// job, asked for when shown.
async function jobSteps(job) {
  if (job.steps) return job.steps;
  const r = await call("GET", "/v1/jobs/" + job.job + "?wait=0");
  return r.data.steps || [];
}


function resultText(job) {
  const r = job.result || {};
  const parts = [];
  if (r.number !== undefined && r.number !== null) parts.push(tr("r_receipt", { n: r.number }));
  if (r.document !== undefined && r.document !== null) parts.push(tr("r_document", { n: r.document }));
  if (r.total !== undefined) parts.push(tr("r_total", { v: money(r.total) }));
  if (r.change !== undefined) parts.push(tr("r_change", { v: money(r.change) }));
  if (r.resolved_by) parts.push(tr("r_resolved", { what: tr(r.printed ? "printed" : "not_printed") }));
  if (job.error) parts.push(errorText(job.error));
  return parts.join(", ");
}

function jobLine(job) {
  const text = resultText(job);
  return tr("job_line", { job: job.job, state: stateText(job.state) }) + (text ? ": " + text : "");
}

// --- registers

function registerCard(r, lastError) {
  const li = el("li", { class: "card register", "data-name": r.name });
  const dl = el("dl");
  const row = (label, value, cls) => {
    dl.append(el("dt", { text: tr(label) }), el("dd", { class: cls || "", text: value }));
  };
  row("c_link", r.link);
  row("c_worker", r.worker_up ? tr("c_worker_up", { pid: r.worker_pid }) : tr("c_worker_down"),
    r.worker_up ? "ok" : "bad");
  row("c_register", tr(r.answers ? "c_answers" : "c_silent"), r.answers ? "ok" : "bad");
  row("c_shift", r.shift_open === null ? "—" : tr(r.shift_open ? "c_open" : "c_closed"));
  row("c_document", r.document === null ? "—" : String(r.document));
  row("c_receipt", r.receipt === null ? "—" : String(r.receipt));
  row("c_profile", r.profile === "unknown" ? tr("c_profile_unknown") : r.profile,
    r.profile_contradiction ? "bad" : "");
  row("c_queue", String(r.queue));
  row("c_restarts", String(r.restarts));
  row("c_last_error", lastError || tr("c_none"), lastError ? "bad" : "");
  if (r.identity) row("c_serial", r.identity.serial);
  if (r.journal_error) row("c_journal", r.journal_error, "bad");
  li.append(el("h3", { text: r.name }), dl);
  if (r.blocked) li.append(el("p", { class: "blocked", text: r.blocked }));
  if (r.profile_contradiction)
    li.append(el("p", { class: "blocked", text: tr("contradiction", { why: r.profile_contradiction }) }));
  return li;
}

// --- jobs

function jobRow(job, unfolded) {
  const ol = el("ol", { class: "steps" });
  // Lists carry no steps: they are asked for when unfolded, and counted then.
  const summary = el("summary", { text: tr("steps_unfold") });
  const details = el("details", {}, summary, ol);
  details.addEventListener("toggle", () => {
    if (!details.open) return;
    jobSteps(job).then((steps) => {
      summary.textContent = tr("steps", { n: steps.length });
      ol.replaceChildren(...stepItems(steps));
    }, () => {});
  });
  details.open = unfolded;
  return el("li", { class: "job state-" + job.state, "data-job": String(job.job) },
    el("span", { class: "id", text: "#" + job.job }),
    el("span", { class: "reg", text: job.register }),
    el("span", { class: "kind", text: job.kind }),
    el("span", { class: "state", text: stateText(job.state) }),
    el("span", { class: "key", text: job.key || tr("no_key") }),
    el("span", { class: "result", text: resultText(job) }),
    details);
}

async function resolve(job, outcome, card) {
  const note = card.querySelector("input.note-input").value;
  const body = { outcome, job: job.job };
  if (note) body.note = note;
  const status = card.querySelector(".resolve-status");
  for (const b of card.querySelectorAll("button")) b.disabled = true;
  status.textContent = tr("sending");
  try {
    const r = await call("POST", "/v1/registers/" + encodeURIComponent(job.register) + "/resolve", body);
    status.textContent = r.status === 200 ? tr("resolved", { state: r.data.state })
      : errorText(r.data && r.data.error) || "HTTP " + r.status;
  } catch (e) {
    status.textContent = tr(e instanceof Unauthorized ? "token_refused" : "no_answer");
  }
  for (const b of card.querySelectorAll("button")) b.disabled = false;
  refresh();
}

function uncertainCard(job) {
  const known = el("dl");
  const row = (label, value) => known.append(el("dt", { text: tr(label) }), el("dd", { text: value }));
  row("u_register", job.register);
  row("u_job", "#" + job.job + " " + job.kind);
  row("u_key", job.key || tr("no_key"));
  if (job.error) row("u_why", job.error.message || "");
  // The step that went out and was never answered is the one in doubt.
  const steps = job.steps || [];
  const doubt = steps.filter((s) => s.state === "sent").pop() ||
    steps.filter((s) => s.state !== "answered").pop();
  if (doubt) row("u_doubt", tr("u_doubt_text", { method: doubt.method, state: doubt.state }));
  const b = job.before;
  if (b && typeof b.receipt === "number")
    row("u_before", tr("u_before_text", { shift: b.shift, document: b.document, receipt: b.receipt,
      next: (b.receipt + 1) % 65536 }));
  const card = el("li", { class: "card uncertain-job", "data-job": String(job.job) },
    el("h3", { text: tr("u_title", { job: job.job, register: job.register }) }), known,
    el("ol", { class: "steps" }, ...stepItems(steps)));
  const note = el("input", { class: "note-input", maxlength: "200", placeholder: tr("u_note"),
    "aria-label": tr("u_note_label") });
  const printed = el("button", { class: "resolve-printed", type: "button", text: tr("u_printed") });
  const notPrinted = el("button", { class: "resolve-not-printed", type: "button", text: tr("u_not_printed") });
  printed.addEventListener("click", () => resolve(job, "printed", card));
  notPrinted.addEventListener("click", () => resolve(job, "not_printed", card));
  card.append(el("div", { class: "resolve" }, note, printed, notPrinted, el("span", { class: "resolve-status" })));
  return card;
}

// Cards already shown stay, so a note being typed is not wiped by a poll.
function showUncertain(jobs) {
  const list = $("uncertain");
  const want = new Map(jobs.map((j) => [String(j.job), j]));
  for (const card of Array.from(list.children))
    if (!want.has(card.dataset.job)) card.remove();
  const have = new Set(Array.from(list.children, (c) => c.dataset.job));
  for (const [id, job] of want) if (!have.has(id)) list.append(uncertainCard(job));
  $("uncertain-section").hidden = jobs.length === 0;
}

// --- polling

let busy = false;

async function refresh() {
  if (busy) return;
  busy = true;
  try {
    await readWithToken(tr, async () => {
      const [regs, jobs] = await Promise.all([
        call("GET", "/v1/registers"), call("GET", "/v1/jobs?limit=" + JOBS_SHOWN)]);
      if (regs.status !== 200 || jobs.status !== 200) throw new Error("HTTP " + regs.status);
      const registers = regs.data.registers;
      const list = jobs.data.jobs;
      const lastError = {};
      for (const j of list)
        if (j.error && !(j.register in lastError)) lastError[j.register] = "#" + j.job + " " + errorText(j.error);
      $("registers").replaceChildren(...registers.map((r) => registerCard(r, lastError[r.name])));
      fillRegisterChoice($("tr-register"), registers);
      fillRegisterChoice($("sh-register"), registers);
      showUncertain(list.filter((j) => j.state === "uncertain"));
      // Steps the operator unfolded stay so while the rows are made anew.
      const unfolded = new Set(Array.from($("jobs").querySelectorAll("li.job > details[open]"),
        (d) => d.parentElement.dataset.job));
      $("jobs").replaceChildren(...list.map((j) => jobRow(j, unfolded.has(String(j.job)))));
    });
  } finally {
    busy = false;
  }
}

// What a posted job came to, as a line for the page.
async function postShown(action, path, body, out) {
  const r = await action.post(path, body);
  if (r.job) out.textContent = jobLine(r.job);
  else if (r.error) out.textContent = errorText(r.error) || "HTTP " + r.status;
  else out.textContent = tr(r.unauthorized ? "token_refused" : "no_answer_retry");
  return r.job;
}

function registerPath(select, route) {
  return "/v1/registers/" + encodeURIComponent(select.value) + "/" + route;
}

// --- the shift

const shiftActions = {
  "sh-open": { route: "shift/open", body: { text: "" }, action: new KeyedAction("dash") },
  "sh-x": { route: "xreport", body: {}, action: new KeyedAction("dash") },
  "sh-z": { route: "shift/close", body: {}, action: new KeyedAction("dash") },
};
const totalsAction = new KeyedAction("dash");

function shiftButtons(disabled) {
  for (const id of [...Object.keys(shiftActions), "sh-totals-read"]) $(id).disabled = disabled;
}

async function runShiftAction(id) {
  const { route, body, action } = shiftActions[id];
  shiftButtons(true);
  $("sh-result").textContent = tr("sending");
  const job = await postShown(action, registerPath($("sh-register"), route), body, $("sh-result"));
  shiftButtons(false);
  refresh();
  if (job && job.state === "done") readTotals();
}

// The register's money registers, read through a raw call as it reports them.
async function readTotals() {
  shiftButtons(true);
  const job = await postShown(totalsAction, registerPath($("sh-register"), "calls"),
    { calls: [{ method: "GetMony", args: [], fields: true }] }, $("sh-totals-status"));
  shiftButtons(false);
  const call = job && job.state === "done" && job.result.calls && job.result.calls[0];
  if (!call) return;
  const rows = [];
  (call.fields || []).slice(FIRST_ANSWER_FIELD - 1).forEach((value, i) => {
    rows.push(el("dt", { text: tr("money_register", { n: i + 1 }) }), el("dd", { text: String(value) }));
  });
  $("sh-totals").replaceChildren(...rows);
  $("sh-totals").dataset.register = $("sh-register").value;
}

function askZ() {
  $("sh-z-question").textContent = tr("z_confirm", { register: $("sh-register").value });
  $("sh-z-confirm").hidden = false;
}

// --- the test receipt

const receiptAction = new KeyedAction("dash");

async function printTestReceipt(ev) {
  ev.preventDefault();
  const out = $("tr-result");
  const price = parseUnits($("tr-price").value, 2);
  const quantity = parseUnits($("tr-quantity").value, 3);
  const paidText = $("tr-paid").value.trim();
  const paid = paidText ? parseUnits(paidText, 2) : Math.ceil((price * quantity) / 1000);
  if (price === null || !quantity || paid === null) {
    out.textContent = tr("amounts_wrong");
    return;
  }
  const body = {
    doc_type: 0,
    copies: 1,
    items: [{ name: $("tr-name").value, price, quantity, type: 1 }],
    payments: [{ type: 0, amount: paid, card: "" }],
  };
  $("tr-print").disabled = true;
  out.textContent = tr("printing");
  await postShown(receiptAction, registerPath($("tr-register"), "receipts"), body, out);
  $("tr-key").textContent = receiptAction.key;
  $("tr-print").disabled = false;
  refresh();
}

document.addEventListener("DOMContentLoaded", () => {
  applyTexts();
  $("tr-name").value = tr("item_default");
  $("tr-key").textContent = receiptAction.key;
  $("test-receipt").addEventListener("submit", printTestReceipt);
  $("sh-open").addEventListener("click", () => runShiftAction("sh-open"));
  $("sh-x").addEventListener("click", () => runShiftAction("sh-x"));
  $("sh-z").addEventListener("click", askZ);
  $("sh-z-yes").addEventListener("click", () => {
    $("sh-z-confirm").hidden = true;
    runShiftAction("sh-z");
  });
  $("sh-z-no").addEventListener("click", () => {
    $("sh-z-confirm").hidden = true;
  });
  $("sh-totals-read").addEventListener("click", readTotals);
  onTokenGiven(refresh);
  refresh();
  setInterval(refresh, POLL_MS);
});
