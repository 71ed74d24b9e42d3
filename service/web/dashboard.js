// The daxd dashboard: polls the JSON routes and calls the same ones a till
// does. Every value from the service goes into the page as text, never as
// markup.
"use strict";

const POLL_MS = 1000;
const JOBS_SHOWN = 30;
const TOKEN_KEY = "daxd-token";

const $ = (id) => document.getElementById(id);

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === "class") e.className = v;
    else if (k === "text") e.textContent = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
}

// The token lives in this tab's session only; it is never part of the page.
function token() {
  return sessionStorage.getItem(TOKEN_KEY) || "";
}

function headers(extra) {
  const h = Object.assign({}, extra || {});
  if (token()) h.Authorization = "Bearer " + token();
  return h;
}

class Unauthorized extends Error {}

async function call(method, path, body, extraHeaders) {
  const init = { method, headers: headers(extraHeaders), cache: "no-store" };
  if (body !== undefined) {
    init.headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  const res = await fetch(path, init);
  if (res.status === 401) throw new Unauthorized();
  let data = null;
  try {
    data = await res.json();
  } catch (e) {
    data = null;
  }
  return { status: res.status, data };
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

function newKey() {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return "dash-" + Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

function errorText(err) {
  if (!err) return "";
  return (err.code !== undefined ? err.code + ": " : "") + (err.message || "");
}

function stepItems(steps) {
  return (steps || []).map((s) => el("li", { class: "step step-" + s.state },
    el("span", { class: "method", text: s.method }),
    el("span", { class: "ret", text: String(s.ret) }),
    el("span", { class: "msg", text: s.message || "" }),
    el("span", { class: "step-state", text: s.state + (s.attempt > 1 ? " (attempt " + s.attempt + ")" : "") })));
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
  if (r.number !== undefined && r.number !== null) parts.push("receipt " + r.number);
  if (r.document !== undefined && r.document !== null) parts.push("document " + r.document);
  if (r.total !== undefined) parts.push("total " + money(r.total));
  if (r.change !== undefined) parts.push("change " + money(r.change));
  if (r.resolved_by) parts.push("resolved by the operator: " + (r.printed ? "printed" : "not printed"));
  if (job.error) parts.push(errorText(job.error));
  return parts.join(", ");
}

// --- registers

function registerCard(r, lastError) {
  const li = el("li", { class: "card register", "data-name": r.name });
  const dl = el("dl");
  const row = (label, value, cls) => {
    dl.append(el("dt", { text: label }), el("dd", { class: cls || "", text: value }));
  };
  row("link", r.link);
  row("worker", r.worker_up ? "up, pid " + r.worker_pid : "down", r.worker_up ? "ok" : "bad");
  row("register", r.answers ? "answers" : "does not answer", r.answers ? "ok" : "bad");
  row("shift", r.shift_open === null ? "—" : r.shift_open ? "open" : "closed");
  row("document", r.document === null ? "—" : String(r.document));
  row("receipt", r.receipt === null ? "—" : String(r.receipt));
  row("profile", r.profile === "unknown" ? "unknown: nothing assumed, more jobs end uncertain"
    : r.profile, r.profile_contradiction ? "bad" : "");
  row("queue", String(r.queue));
  row("restarts", String(r.restarts));
  row("last error", lastError || "none", lastError ? "bad" : "");
  if (r.identity) row("serial", r.identity.serial);
  if (r.journal_error) row("journal", r.journal_error, "bad");
  li.append(el("h3", { text: r.name }), dl);
  if (r.blocked) li.append(el("p", { class: "blocked", text: r.blocked }));
  if (r.profile_contradiction) {
    li.append(el("p", { class: "blocked",
      text: "the register contradicted its profile (" + r.profile_contradiction +
        "): running on unknown; qualify it again" }));
  }
  return li;
}

// --- jobs

function jobRow(job, unfolded) {
  const ol = el("ol", { class: "steps" });
  const details = el("details", {}, el("summary", { text: "steps" }), ol);
  // The steps are asked for when unfolded: lists carry none.
  details.addEventListener("toggle", () => {
    if (details.open) jobSteps(job).then((steps) => ol.replaceChildren(...stepItems(steps)), () => {});
  });
  details.open = unfolded;
  return el("li", { class: "job state-" + job.state, "data-job": String(job.job) },
    el("span", { class: "id", text: "#" + job.job }),
    el("span", { class: "reg", text: job.register }),
    el("span", { class: "kind", text: job.kind }),
    el("span", { class: "state", text: job.state }),
    el("span", { class: "key", text: job.key || "no key" }),
    el("span", { class: "result", text: resultText(job) }),
    details);
}

async function resolve(job, outcome, card) {
  const note = card.querySelector("input.note-input").value;
  const body = { outcome, job: job.job };
  if (note) body.note = note;
  const status = card.querySelector(".resolve-status");
  for (const b of card.querySelectorAll("button")) b.disabled = true;
  status.textContent = "sending…";
  try {
    const r = await call("POST", "/v1/registers/" + encodeURIComponent(job.register) + "/resolve", body);
    status.textContent = r.status === 200 ? "resolved: " + r.data.state
      : errorText(r.data && r.data.error) || "HTTP " + r.status;
  } catch (e) {
    status.textContent = e instanceof Unauthorized ? "the token was refused" : "no answer from daxd";
  }
  for (const b of card.querySelectorAll("button")) b.disabled = false;
  refresh();
}

function uncertainCard(job) {
  const known = el("dl");
  const row = (label, value) => known.append(el("dt", { text: label }), el("dd", { text: value }));
  row("register", job.register);
  row("job", "#" + job.job + " " + job.kind);
  row("key", job.key || "no key");
  if (job.error) row("why", job.error.message || "");
  // The step that went out and was never answered is the one in doubt.
  const steps = job.steps || [];
  const doubt = steps.filter((s) => s.state === "sent").pop() ||
    steps.filter((s) => s.state !== "answered").pop();
  if (doubt) row("in doubt", doubt.method + " was " + doubt.state + ", no answer seen");
  const b = job.before;
  if (b && typeof b.receipt === "number")
    row("before it", "shift " + b.shift + ", document " + b.document + ", receipt " + b.receipt +
      ": a receipt " + ((b.receipt + 1) % 65536) + " on the tape means it printed");
  const card = el("li", { class: "card uncertain-job", "data-job": String(job.job) },
    el("h3", { text: "Job #" + job.job + " on " + job.register }), known,
    el("ol", { class: "steps" }, ...stepItems(steps)));
  const note = el("input", { class: "note-input", maxlength: "200", placeholder: "what the tape shows (optional)", "aria-label": "note" });
  const printed = el("button", { class: "resolve-printed", type: "button", text: "It printed" });
  const notPrinted = el("button", { class: "resolve-not-printed", type: "button", text: "It did not print" });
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

function setLive(text, ok) {
  const b = $("live");
  b.textContent = text;
  b.className = "badge " + (ok ? "on" : "off");
}

function askForToken(why) {
  $("token-form").hidden = false;
  $("token-note").textContent = why;
  setLive("token needed", false);
}

function fillRegisterChoice(registers) {
  const select = $("tr-register");
  const names = registers.map((r) => r.name);
  const have = Array.from(select.options, (o) => o.value);
  if (names.join("\n") === have.join("\n")) return;
  const chosen = select.value;
  select.replaceChildren(...names.map((n) => el("option", { value: n, text: n })));
  if (names.includes(chosen)) select.value = chosen;
}

let busy = false;

async function refresh() {
  if (busy) return;
  busy = true;
  try {
    const auth = await call("GET", "/v1/auth");
    if (auth.status === 200 && auth.data.token_required && !auth.data.token_accepted)
      throw new Unauthorized();
    const [regs, jobs] = await Promise.all([
      call("GET", "/v1/registers"), call("GET", "/v1/jobs?limit=" + JOBS_SHOWN)]);
    if (regs.status !== 200 || jobs.status !== 200) throw new Error("HTTP " + regs.status);
    const registers = regs.data.registers;
    const list = jobs.data.jobs;
    const lastError = {};
    for (const j of list)
      if (j.error && !(j.register in lastError)) lastError[j.register] = "#" + j.job + " " + errorText(j.error);
    $("registers").replaceChildren(...registers.map((r) => registerCard(r, lastError[r.name])));
    fillRegisterChoice(registers);
    showUncertain(list.filter((j) => j.state === "uncertain"));
    // Steps the operator unfolded stay so while the rows are made anew.
    const unfolded = new Set(Array.from($("jobs").querySelectorAll("li.job > details[open]"),
      (d) => d.parentElement.dataset.job));
    $("jobs").replaceChildren(...list.map((j) => jobRow(j, unfolded.has(String(j.job)))));
    $("token-form").hidden = !token();
    setLive("live", true);
  } catch (e) {
    if (e instanceof Unauthorized) askForToken(token() ? "that token was refused" : "daxd wants a token");
    else setLive("offline", false);
  } finally {
    busy = false;
  }
}

// --- the test receipt

let receiptKey = newKey();

async function printTestReceipt(ev) {
  ev.preventDefault();
  const out = $("tr-result");
  const price = parseUnits($("tr-price").value, 2);
  const quantity = parseUnits($("tr-quantity").value, 3);
  const paidText = $("tr-paid").value.trim();
  const paid = paidText ? parseUnits(paidText, 2) : Math.ceil((price * quantity) / 1000);
  if (price === null || !quantity || paid === null) {
    out.textContent = "price, quantity and payment are amounts like 12.50";
    return;
  }
  const register = $("tr-register").value;
  const body = {
    doc_type: 0,
    copies: 1,
    items: [{ name: $("tr-name").value, price, quantity, type: 1 }],
    payments: [{ type: 0, amount: paid, card: "" }],
  };
  $("tr-print").disabled = true;
  out.textContent = "printing…";
  try {
    const r = await call("POST", "/v1/registers/" + encodeURIComponent(register) + "/receipts?wait=30",
      body, { "Idempotency-Key": receiptKey });
    const job = r.data && r.data.job !== undefined ? r.data : null;
    if (job) {
      out.textContent = "job #" + job.job + " " + job.state + (resultText(job) ? ": " + resultText(job) : "");
      // A job still running keeps its key: the next click asks after it.
      if (job.state !== "running") receiptKey = newKey();
    } else {
      out.textContent = errorText(r.data && r.data.error) || "HTTP " + r.status;
      receiptKey = newKey();
    }
  } catch (e) {
    out.textContent = e instanceof Unauthorized ? "the token was refused" : "no answer from daxd; click again to ask after the same job";
  }
  $("tr-key").textContent = receiptKey;
  $("tr-print").disabled = false;
  refresh();
}

document.addEventListener("DOMContentLoaded", () => {
  $("tr-key").textContent = receiptKey;
  $("test-receipt").addEventListener("submit", printTestReceipt);
  $("token-form").addEventListener("submit", (ev) => {
    ev.preventDefault();
    sessionStorage.setItem(TOKEN_KEY, $("token").value.trim());
    $("token").value = "";
    refresh();
  });
  refresh();
  setInterval(refresh, POLL_MS);
});
