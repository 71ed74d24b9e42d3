'use strict';
// The panel page: one event stream keeps everything current; the buttons
// call the same JSON API that tools use.
(() => {
  const CUT = '- '.repeat(20).trimEnd();
  const MAX_EXCHANGE = 300;
  const MAX_FIRED = 300;
  const $ = (id) => document.getElementById(id);

  // Every text of the page. A plural is an object by Intl.PluralRules
  // category, picked by its {n}.
  const TEXTS = {
    ru: {
      title: 'daxemu: панель',
      connecting: 'подключение',
      live: 'на связи',
      reconnecting: 'переподключение',
      session: 'сеанс',
      no_session: 'нет сеанса',
      shift_open: 'смена {n} открыта',
      shift_closed: 'смена закрыта',
      receipt_open: 'чек открыт',
      no_receipt: 'нет чека',
      paper_title: 'Чековая лента',
      download: 'Скачать текстом',
      tape_empty: 'Пока ничего не напечатано.',
      display_title: 'Дисплей покупателя',
      drawer_title: 'Денежный ящик',
      drawer_open: 'открыт',
      drawer_closed: 'закрыт',
      drawer_opened: { one: 'открывался {n} раз', few: 'открывался {n} раза', many: 'открывался {n} раз', other: 'открывался {n} раза' },
      drawer_close: 'Закрыть ящик',
      state_title: 'Касса',
      st_session: 'Сеанс',
      st_shift: 'Смена',
      st_receipt: 'Чек в работе',
      st_cash: 'Наличные в ящике',
      st_document: 'Последний документ',
      st_receipt_number: 'Последний чек',
      st_eklz: 'Журнал ЭКЛЗ',
      st_requests: 'Принято запросов',
      v_open: 'открыт',
      v_none: 'нет',
      v_shift_open: '{n} открыта',
      v_shift_closed: 'закрыта (последняя {n})',
      v_yes: 'да',
      v_no: 'нет',
      v_free_text: 'свободный текст',
      v_documents: { one: '{n} документ', few: '{n} документа', many: '{n} документов', other: '{n} документа' },
      faults_title: 'Сбои',
      f_kind: 'Вид',
      f_count: 'Сколько раз',
      f_always: 'всегда',
      f_command: 'Команда',
      f_any: 'любая',
      f_arm: 'Взвести',
      armed_title: 'Взведены',
      fired_title: 'Сработали',
      none: 'нет',
      disarm: 'Снять',
      fault_always: 'всегда',
      fault_times: { one: '{n} раз', few: '{n} раза', many: '{n} раз', other: '{n} раза' },
      fault_on: 'на {code}',
      fault_on_any: 'на любой команде',
      fired_command: 'команду {code}',
      fired_request: 'запрос',
      fired: '{time} {kind} задел {what} (сбой #{id})',
      exchange_title: 'Обмен',
      exchange_empty: 'Кадров ещё нет.',
    },
    en: {
      title: 'daxemu panel',
      connecting: 'connecting',
      live: 'live',
      reconnecting: 'reconnecting',
      session: 'session',
      no_session: 'no session',
      shift_open: 'shift {n} open',
      shift_closed: 'shift closed',
      receipt_open: 'receipt open',
      no_receipt: 'no receipt',
      paper_title: 'Paper tape',
      download: 'Download as text',
      tape_empty: 'Nothing printed yet.',
      display_title: 'Customer display',
      drawer_title: 'Cash drawer',
      drawer_open: 'open',
      drawer_closed: 'closed',
      drawer_opened: { one: 'opened {n} time', other: 'opened {n} times' },
      drawer_close: 'Close the drawer',
      state_title: 'Register',
      st_session: 'Session',
      st_shift: 'Shift',
      st_receipt: 'Receipt in progress',
      st_cash: 'Cash in the drawer',
      st_document: 'Last document',
      st_receipt_number: 'Last receipt',
      st_eklz: 'EKLZ journal',
      st_requests: 'Requests taken',
      v_open: 'open',
      v_none: 'none',
      v_shift_open: '{n} open',
      v_shift_closed: 'closed (last {n})',
      v_yes: 'yes',
      v_no: 'no',
      v_free_text: 'free text',
      v_documents: { one: '{n} document', other: '{n} documents' },
      faults_title: 'Faults',
      f_kind: 'Kind',
      f_count: 'Count',
      f_always: 'always',
      f_command: 'Command',
      f_any: 'any',
      f_arm: 'Arm',
      armed_title: 'Armed',
      fired_title: 'Fired',
      none: 'none',
      disarm: 'Disarm',
      fault_always: 'always',
      fault_times: { one: '{n}\u00d7', other: '{n}\u00d7' },
      fault_on: 'on {code}',
      fault_on_any: 'on any command',
      fired_command: 'command {code}',
      fired_request: 'a request',
      fired: '{time} {kind} hit {what} (fault #{id})',
      exchange_title: 'Exchange',
      exchange_empty: 'No frames yet.',
    },
  };

  // Russian, as the register prints, unless the browser puts English first.
  const lang = (() => {
    for (const tag of navigator.languages || [navigator.language || '']) {
      const primary = String(tag).toLowerCase().split('-')[0];
      if (primary in TEXTS) return primary;
    }
    return 'ru';
  })();
  const plurals = new Intl.PluralRules(lang);
  function t(key, vars) {
    let text = TEXTS[lang][key];
    if (typeof text === 'object') text = text[plurals.select(vars.n)] || text.other;
    return text.replace(/\{(\w+)\}/g, (m, name) => String(vars[name]));
  }
  function applyTexts() {
    document.documentElement.lang = lang;
    for (const node of document.querySelectorAll('[data-t]')) node.textContent = t(node.dataset.t);
    for (const node of document.querySelectorAll('*')) {
      for (const attr of Array.from(node.attributes)) {
        if (attr.name.startsWith('data-t-')) node.setAttribute(attr.name.slice(7), t(attr.value));
      }
    }
  }
  applyTexts();

  // ---- The paper tape: one sheet per document, split at the tear-off mark.
  let sheet = null;
  function newSheet() {
    sheet = document.createElement('div');
    sheet.className = 'document';
    $('tape').appendChild(sheet);
  }
  function appendTape(text) {
    const tape = $('tape');
    const atEnd = tape.scrollHeight - tape.scrollTop - tape.clientHeight < 40;
    const lines = text.split('\n');
    if (lines[lines.length - 1] === '') lines.pop();
    for (const line of lines) {
      if (line === CUT) {
        // The blank line printed before the mark belongs to neither sheet.
        if (sheet && sheet.textContent.endsWith('\n\n')) sheet.textContent = sheet.textContent.slice(0, -1);
        sheet = null;
        continue;
      }
      if (!sheet) {
        if (line === '') continue;  // the blank after the mark
        newSheet();
      }
      sheet.textContent += line + '\n';
    }
    if (atEnd) tape.scrollTop = tape.scrollHeight;
  }
  function resetTape(text) {
    $('tape').replaceChildren();
    sheet = null;
    appendTape(text);
  }

  // ---- Exchange and fired faults.
  function addExchange(entry) {
    const box = $('exchange');
    const atEnd = box.scrollHeight - box.scrollTop - box.clientHeight < 40;
    const row = document.createElement('div');
    row.className = entry.dir === 'out' ? 'out' : 'in';
    row.textContent = entry.line;
    box.appendChild(row);
    while (box.childElementCount > MAX_EXCHANGE) box.firstElementChild.remove();
    if (atEnd) box.scrollTop = box.scrollHeight;
  }
  function faultText(f) {
    const times = f.always ? t('fault_always') : t('fault_times', { n: f.count });
    return `${f.kind} ${times} ${f.code ? t('fault_on', { code: f.code }) : t('fault_on_any')}`;
  }
  function addFired(f) {
    const li = document.createElement('li');
    const what = f.command ? t('fired_command', { code: f.command }) : t('fired_request');
    li.textContent = t('fired', { time: f.time, kind: f.kind, what, id: f.id });
    $('fired').prepend(li);
    while ($('fired').childElementCount > MAX_FIRED) $('fired').lastElementChild.remove();
  }

  // ---- The register's state.
  let kindsShown = false;
  let armedShown = '';
  function setBadge(el, on, onText, offText, alert) {
    el.textContent = on ? onText : offText;
    el.className = 'badge ' + (on ? (alert ? 'alert' : 'on') : 'off');
  }
  function renderState(s) {
    setBadge($('badge-session'), s.session, t('session'), t('no_session'));
    setBadge($('badge-shift'), s.shift_open, t('shift_open', { n: s.shift_number }), t('shift_closed'));
    setBadge($('badge-receipt'), s.receipt_open, t('receipt_open'), t('no_receipt'));
    $('st-session').textContent = t(s.session ? 'v_open' : 'v_none');
    $('st-shift').textContent = t(s.shift_open ? 'v_shift_open' : 'v_shift_closed', { n: s.shift_number });
    $('st-receipt').textContent = t(s.receipt_open ? 'v_yes' : (s.free_text ? 'v_free_text' : 'v_no'));
    $('st-cash').textContent = s.cash_text;
    $('st-document').textContent = s.document_number;
    $('st-receipt-number').textContent = s.receipt_number;
    $('st-eklz').textContent = t('v_documents', { n: s.eklz_documents });
    $('st-requests').textContent = s.requests;

    const lines = $('display').children;
    for (let i = 0; i < lines.length; ++i) lines[i].textContent = s.display[i] || '';

    setBadge($('drawer-state'), s.drawer.open, t('drawer_open'), t('drawer_closed'), true);
    $('drawer-openings').textContent = t('drawer_opened', { n: s.drawer.openings });
    $('drawer-openings').dataset.count = s.drawer.openings;
    $('drawer-close').disabled = !s.drawer.open;

    if (!kindsShown) {
      const select = $('fault-kind');
      for (const k of s.fault_kinds) select.add(new Option(k, k, k === 'lose', k === 'lose'));
      kindsShown = true;
    }
    // Rebuilt only when it changed, so a button is not swapped under a finger.
    const armedNow = JSON.stringify(s.faults);
    if (armedNow === armedShown) return;
    armedShown = armedNow;
    const armed = $('armed');
    armed.replaceChildren();
    for (const f of s.faults) {
      const li = document.createElement('li');
      li.dataset.id = f.id;
      const text = document.createElement('span');
      text.textContent = `#${f.id} ${faultText(f)}`;
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'disarm';
      button.textContent = t('disarm');
      button.addEventListener('click', () => {
        call('DELETE', `/api/faults/${f.id}`).then(refreshState, (err) => {
          $('fault-error').textContent = err.message;
          refreshState();
        });
      });
      li.append(text, button);
      armed.appendChild(li);
    }
  }

  // ---- Calls.
  async function call(method, path, body) {
    const init = { method, headers: {} };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    const response = await fetch(path, init);
    const data = await response.json().catch(() => ({}));
    if (!response.ok) throw new Error((data.error && data.error.message) || response.statusText);
    return data;
  }
  function refreshState() {
    call('GET', '/api/state').then(renderState, () => {});
  }

  $('fault-always').addEventListener('change', (e) => { $('fault-count').disabled = e.target.checked; });
  $('fault-form').addEventListener('submit', (e) => {
    e.preventDefault();
    const body = { kind: $('fault-kind').value };
    if ($('fault-always').checked) body.always = true;
    else body.count = Number($('fault-count').value);
    const code = $('fault-code').value.trim();
    if (code !== '') body.code = code.toUpperCase();
    $('fault-error').textContent = '';
    call('POST', '/api/faults', body).then(refreshState, (err) => {
      $('fault-error').textContent = err.message;
    });
  });
  $('drawer-close').addEventListener('click', () => {
    call('POST', '/api/drawer/close', {}).then(refreshState, () => {});
  });

  // ---- The event stream.
  function connect() {
    const events = new EventSource('/api/events');
    events.addEventListener('open', () => setBadge($('live'), true, t('live'), t('reconnecting')));
    events.addEventListener('error', () => {
      setBadge($('live'), false, t('live'), t('reconnecting'));
      // The browser retries by itself unless the server refused the stream.
      if (events.readyState === EventSource.CLOSED) setTimeout(connect, 3000);
    });
    events.addEventListener('init', (e) => {
      const d = JSON.parse(e.data);
      resetTape(d.tape);
      $('exchange').replaceChildren();
      d.exchange.forEach(addExchange);
      $('fired').replaceChildren();
      d.fired.forEach(addFired);
    });
    events.addEventListener('tape', (e) => appendTape(JSON.parse(e.data).text));
    events.addEventListener('exchange', (e) => addExchange(JSON.parse(e.data)));
    events.addEventListener('fault', (e) => addFired(JSON.parse(e.data)));
    events.addEventListener('state', (e) => renderState(JSON.parse(e.data)));
  }
  connect();
})();
