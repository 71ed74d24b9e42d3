'use strict';
// The panel page: one event stream keeps everything current; the buttons
// call the same JSON API that tools use.
(() => {
  const CUT = '- '.repeat(20).trimEnd();
  const MAX_EXCHANGE = 300;
  const MAX_FIRED = 300;
  const $ = (id) => document.getElementById(id);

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
    const times = f.always ? 'always' : `${f.count}\u00d7`;
    return `${f.kind} ${times} ${f.code ? 'on ' + f.code : 'on any command'}`;
  }
  function addFired(f) {
    const li = document.createElement('li');
    li.textContent = `${f.time} ${f.kind} hit ${f.command ? 'command ' + f.command : 'a request'} (fault #${f.id})`;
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
    setBadge($('badge-session'), s.session, 'session', 'no session');
    setBadge($('badge-shift'), s.shift_open, `shift ${s.shift_number} open`, 'shift closed');
    setBadge($('badge-receipt'), s.receipt_open, 'receipt open', 'no receipt');
    $('st-session').textContent = s.session ? 'open' : 'none';
    $('st-shift').textContent = s.shift_open ? `${s.shift_number} open` : `closed (last ${s.shift_number})`;
    $('st-receipt').textContent = s.receipt_open ? 'yes' : (s.free_text ? 'free text' : 'no');
    $('st-cash').textContent = s.cash_text;
    $('st-document').textContent = s.document_number;
    $('st-receipt-number').textContent = s.receipt_number;
    $('st-eklz').textContent = `${s.eklz_documents} documents`;
    $('st-requests').textContent = s.requests;

    const lines = $('display').children;
    for (let i = 0; i < lines.length; ++i) lines[i].textContent = s.display[i] || '';

    setBadge($('drawer-state'), s.drawer.open, 'open', 'closed', true);
    $('drawer-openings').textContent = s.drawer.openings;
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
      button.textContent = 'Disarm';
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
    events.addEventListener('open', () => setBadge($('live'), true, 'live', 'reconnecting'));
    events.addEventListener('error', () => {
      setBadge($('live'), false, 'live', 'reconnecting');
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
