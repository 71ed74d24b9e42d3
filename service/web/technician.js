// The technician's page: any IFunc method run on a register through /calls,
// with a form built from daxd's own method list. The call joins the
// register's queue like any job; the request frame comes back with the
// password starred by daxd.
"use strict";

const TEXTS = {
  ru: {
    title: "daxd: сервисный инженер",
    dashboard: "Касса",
    call_title: "Вызов метода",
    call_note: "Вызов встаёт в очередь кассы и ждёт своей очереди, как любое задание.",
    register: "Касса",
    filter: "Поиск",
    method: "Метод",
    want_fields: "прочитать поля ответа",
    run: "Выполнить",
    sending: "отправка…",
    no_answer: "daxd не ответил; щёлкните ещё раз, чтобы спросить о том же задании",
    service_only: "Этот метод служба оставляет себе: через /calls он не выполняется.",
    params: { one: "{n} параметр", few: "{n} параметра", many: "{n} параметров", other: "{n} параметра" },
    returns: "возвращает {type}",
    t_I4: "целое, 32 бита",
    t_BSTR: "текст",
    t_CY: "денежное, в 1/10000",
    inout: "текст, вернётся изменённым",
    u_money: "деньги в {scale}",
    u_quantity: "количество в {scale}",
    u_percent: "проценты в {scale}",
    u_plain: "в {scale}",
    not_integer: "{name}: нужно целое число",
    outcome_title: "Результат",
    o_job: "задание",
    o_code: "код результата",
    o_message: "сообщение",
    o_value: "значение",
    o_out: "изменённые тексты",
    fields_title: "Поля ответа",
    exchange_title: "Обмен",
    request: "запрос",
    answer: "ответ",
    job_state: "#{job} {state}",
    hresult_failed: "{value} (вызов не удался)",
  },
  en: {
    title: "daxd: technician",
    dashboard: "Dashboard",
    call_title: "Call a method",
    call_note: "The call joins the register's queue and waits its turn like any job.",
    register: "Register",
    filter: "Search",
    method: "Method",
    want_fields: "read the answer's fields",
    run: "Run",
    sending: "sending…",
    no_answer: "no answer from daxd; click again to ask after the same job",
    service_only: "The service keeps this method to itself: /calls does not run it.",
    params: { one: "{n} parameter", other: "{n} parameters" },
    returns: "returns {type}",
    t_I4: "integer, 32 bits",
    t_BSTR: "text",
    t_CY: "currency, in 1/10000",
    inout: "text, comes back changed",
    u_money: "money in {scale}",
    u_quantity: "quantity in {scale}",
    u_percent: "per cent in {scale}",
    u_plain: "in {scale}",
    not_integer: "{name}: an integer is needed",
    outcome_title: "Outcome",
    o_job: "job",
    o_code: "result code",
    o_message: "message",
    o_value: "value",
    o_out: "changed texts",
    fields_title: "Answer fields",
    exchange_title: "Exchange",
    request: "request",
    answer: "answer",
    job_state: "#{job} {state}",
    hresult_failed: "{value} (the call failed)",
  },
};

const { tr, apply: applyTexts } = makeTexts(TEXTS);

let methods = [];
const action = new KeyedAction("tech");

// The unit of a parameter as the method's help gives it: "Sum (money in
// 1/100)", "_Count quantity in 1/1000", "_Percent in 1/1000 per cent".
function unitOf(help, name) {
  const esc = name.replace(/[^\w]/g, "\\$&");
  const m = new RegExp("(?:^|[^\\w])" + esc + "\\s*\\(?\\s*(money |quantity )?in (1/\\d+)( per cent)?").exec(help);
  if (!m) return "";
  const scale = m[2];
  if (m[1] === "money ") return tr("u_money", { scale });
  if (m[1] === "quantity ") return tr("u_quantity", { scale });
  if (m[3]) return tr("u_percent", { scale });
  return tr("u_plain", { scale });
}

function typeText(p) {
  return p.inout ? tr("inout") : tr("t_" + p.type);
}

function chosen() {
  return methods.find((m) => m.name === $("tc-method").value);
}

function showMethods() {
  const want = $("tc-filter").value.trim().toLowerCase();
  const before = $("tc-method").value;
  const shown = methods.filter((m) => !want || m.name.toLowerCase().includes(want) ||
    m.help.toLowerCase().includes(want));
  $("tc-method").replaceChildren(...shown.map((m) => el("option", { value: m.name, text: m.name })));
  if (shown.some((m) => m.name === before)) $("tc-method").value = before;
  showForm();
}

function showForm() {
  const m = chosen();
  const box = $("tc-params");
  box.replaceChildren();
  $("tc-help").textContent = m ? m.help : "";
  $("tc-signature").textContent = m ? tr("params", { n: m.params.length }) + ", " +
    tr("returns", { type: tr("t_" + m.returns) }) : "";
  $("tc-run").disabled = !m || !!m.service_only;
  $("tc-status").textContent = m && m.service_only ? tr("service_only") : "";
  if (!m) return;
  m.params.forEach((p, i) => {
    const unit = unitOf(m.help, p.name);
    const input = el("input", { id: "tc-arg-" + i, name: p.name, "data-type": p.type, autocomplete: "off" });
    if (p.type === "I4") {
      input.setAttribute("inputmode", "numeric");
      input.value = "0";
    }
    box.append(el("label", { class: "param" },
      el("span", { class: "param-name", text: p.name }),
      el("span", { class: "param-type", text: typeText(p) + (unit ? ", " + unit : "") }),
      input));
  });
}

function readArgs(m) {
  const args = [];
  for (let i = 0; i < m.params.length; ++i) {
    const text = $("tc-arg-" + i).value;
    if (m.params[i].type !== "I4") {
      args.push(text);
      continue;
    }
    if (!/^-?\d+$/.test(text.trim())) throw new Error(tr("not_integer", { name: m.params[i].name }));
    args.push(Number(text.trim()));
  }
  return args;
}

// A frame with its control bytes named, as the emulator's panel shows them.
const CONTROL_NAMES = { 0x02: "<STX>", 0x03: "<ETX>", 0x1c: "<FS>" };
function frameText(frame) {
  return String(frame).replace(/[\x00-\x1f\x7f]/g, (c) => CONTROL_NAMES[c.charCodeAt(0)] ||
    "<" + c.charCodeAt(0).toString(16).padStart(2, "0").toUpperCase() + ">");
}

function showOutcome(job) {
  $("tc-outcome").hidden = false;
  $("tc-job").textContent = tr("job_state", { job: job.job, state: job.state });
  const calls = (job.result && job.result.calls) || [];
  const [main, request, answer] = calls;
  const value = main ? JSON.stringify(main.result) : "";
  $("tc-code").textContent = main ? String(main.last_error) : (job.error ? errorText(job.error) : "");
  $("tc-message").textContent = main ? main.message : "";
  $("tc-value").textContent = main && main.hresult_failed ? tr("hresult_failed", { value }) : value;
  $("tc-out").textContent = main && main.out ? main.out.join(" | ") : "";
  $("tc-answer-fields").replaceChildren(...((main && main.fields) || []).map((f) => el("li", { text: String(f) })));
  $("tc-request").textContent = request ? frameText(request.result) : "";
  $("tc-answer").textContent = answer ? frameText(answer.result) : "";
}

async function run(ev) {
  ev.preventDefault();
  const m = chosen();
  if (!m) return;
  let args;
  try {
    args = readArgs(m);
  } catch (e) {
    $("tc-status").textContent = e.message;
    return;
  }
  // The frames of the method's own exchange, read right after it in the
  // same job, so no other job's exchange comes between.
  const body = { calls: [{ method: m.name, args, fields: $("tc-fields").checked },
    { method: "GetCommand", args: [] }, { method: "GetAnswer", args: [] }] };
  $("tc-run").disabled = true;
  $("tc-status").textContent = tr("sending");
  const path = "/v1/registers/" + encodeURIComponent($("tc-register").value) + "/calls";
  const r = await action.post(path, body);
  $("tc-run").disabled = false;
  if (r.job) {
    $("tc-status").textContent = tr("job_state", { job: r.job.job, state: r.job.state });
    showOutcome(r.job);
  } else if (r.error) {
    $("tc-status").textContent = errorText(r.error) || "HTTP " + r.status;
  } else {
    $("tc-status").textContent = tr(r.unauthorized ? "token_refused" : "no_answer");
  }
}

function load() {
  return readWithToken(tr, async () => {
    const [regs, list] = await Promise.all([call("GET", "/v1/registers"), call("GET", "/v1/methods")]);
    if (regs.status !== 200 || list.status !== 200) throw new Error("HTTP " + regs.status);
    fillRegisterChoice($("tc-register"), regs.data.registers);
    methods = list.data.methods;
    showMethods();
  });
}

document.addEventListener("DOMContentLoaded", () => {
  applyTexts();
  $("tc-filter").addEventListener("input", showMethods);
  $("tc-method").addEventListener("change", showForm);
  $("tc-form").addEventListener("submit", run);
  onTokenGiven(load);
  load();
});
