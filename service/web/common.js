// What the dashboard and the technician's page share: the page's language,
// its text table, elements built as text, and calls with the token.
"use strict";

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

// The texts of what this file draws: the live badge and the token form.
const COMMON_TEXTS = {
  ru: {
    connecting: "подключение",
    live: "на связи",
    offline: "нет связи",
    token_needed: "нужен токен",
    token_label: "Токен доступа",
    token_use: "Применить",
    token_wanted: "daxd требует токен",
    token_refused: "токен не принят",
  },
  en: {
    connecting: "connecting",
    live: "live",
    offline: "offline",
    token_needed: "token needed",
    token_label: "Bearer token",
    token_use: "Use",
    token_wanted: "daxd wants a token",
    token_refused: "that token was refused",
  },
};

// Russian, the register's own language, unless the browser puts English
// before it.
function pageLanguage(supported) {
  for (const tag of navigator.languages || [navigator.language || ""]) {
    const primary = String(tag).toLowerCase().split("-")[0];
    if (supported.includes(primary)) return primary;
  }
  return supported[0];
}

// A page's texts and the common ones: tr(key, vars) fills {name} from vars; a plural entry is an
// object by Intl.PluralRules category and is picked by vars.n.
function makeTexts(table) {
  const lang = pageLanguage(Object.keys(table));
  const texts = Object.assign({}, COMMON_TEXTS[lang], table[lang]);
  const rules = new Intl.PluralRules(lang);
  const tr = (key, vars) => {
    let text = texts[key];
    if (text === undefined) throw new Error("no text " + key);
    if (typeof text === "object") text = text[rules.select(vars.n)] || text.other;
    return text.replace(/\{(\w+)\}/g, (m, name) => String(vars[name]));
  };
  // The page's fixed texts: data-t for the content, data-t-ATTR for an
  // attribute.
  const apply = () => {
    document.documentElement.lang = lang;
    for (const node of document.querySelectorAll("*")) {
      for (const attr of Array.from(node.attributes)) {
        if (attr.name === "data-t") node.textContent = tr(attr.value);
        else if (attr.name.startsWith("data-t-")) node.setAttribute(attr.name.slice(7), tr(attr.value));
      }
    }
  };
  return { lang, tr, apply };
}

// The token lives in this tab's session only; it is never part of the page.
function token() {
  return sessionStorage.getItem(TOKEN_KEY) || "";
}

function saveToken(text) {
  sessionStorage.setItem(TOKEN_KEY, text.trim());
}

class Unauthorized extends Error {}

async function call(method, path, body, extraHeaders) {
  const h = Object.assign({}, extraHeaders || {});
  if (token()) h.Authorization = "Bearer " + token();
  const init = { method, headers: h, cache: "no-store" };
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

// One key per click, "prefix-" and 32 hex digits; the click's retry sends it
// again. randomUUID needs a secure context, which a page on a shop's LAN
// address over plain HTTP is not.
function newKey(prefix) {
  if (crypto.randomUUID) return prefix + "-" + crypto.randomUUID().replace(/-/g, "");
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return prefix + "-" + Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

function errorText(err) {
  if (!err) return "";
  return (err.code !== undefined ? err.code + ": " : "") + (err.message || "");
}

// A job posted from a click: its key stays while the job may still run, so
// the next click asks after the same job instead of starting another.
class KeyedAction {
  constructor(prefix) {
    this.prefix = prefix;
    this.key = newKey(prefix);
  }

  // {job} when daxd answered with one, else {status, error} or
  // {unauthorized} or {} for no answer.
  async post(path, body) {
    let r;
    try {
      r = await call("POST", path + "?wait=30", body, { "Idempotency-Key": this.key });
    } catch (e) {
      return { unauthorized: e instanceof Unauthorized };
    }
    const job = r.data && r.data.job !== undefined ? r.data : null;
    if (job && job.state === "running") return { job };
    this.key = newKey(this.prefix);
    if (job) return { job };
    return { status: r.status, error: (r.data && r.data.error) || {} };
  }
}

// The register choice, kept as it is when the list did not change.
function fillRegisterChoice(select, registers) {
  const names = registers.map((r) => r.name);
  const have = Array.from(select.options, (o) => o.value);
  if (names.join("\n") === have.join("\n")) return;
  const chosen = select.value;
  select.replaceChildren(...names.map((n) => el("option", { value: n, text: n })));
  if (names.includes(chosen)) select.value = chosen;
}

function setLive(tr, key, ok) {
  $("live").textContent = tr(key);
  $("live").className = "badge " + (ok ? "on" : "off");
}

// A page's reads, after asking whether a token is needed; the badge and the
// token form say how it went.
async function readWithToken(tr, read) {
  try {
    const auth = await call("GET", "/v1/auth");
    if (auth.status === 200 && auth.data.token_required && !auth.data.token_accepted)
      throw new Unauthorized();
    await read();
    $("token-form").hidden = !token();
    $("token-note").textContent = "";
    setLive(tr, "live", true);
  } catch (e) {
    if (e instanceof Unauthorized) {
      $("token-form").hidden = false;
      $("token-note").textContent = tr(token() ? "token_refused" : "token_wanted");
      setLive(tr, "token_needed", false);
    } else {
      setLive(tr, "offline", false);
    }
  }
}

// The token typed into the form is kept for the tab, then the page reads again.
function onTokenGiven(reread) {
  $("token-form").addEventListener("submit", (ev) => {
    ev.preventDefault();
    saveToken($("token").value);
    $("token").value = "";
    reread();
  });
}
