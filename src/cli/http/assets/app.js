// The page of `zrl8 serve --http`: it reads what the service shows at every
// (re)connect, follows what it pushes on /api/events and sends changes as
// POSTs carrying X-Requested-By, which the service asks of every change.
// Nothing here works out the schedule: the week and the next switchings come
// from the service as the clock computes them.
'use strict';

const $ = (id) => document.getElementById(id);
const refreshMs = 60000;

// Every request goes to the page's origin, never to an address relative to the
// page's own: a page opened as http://user:pw@host/ has the login in its
// address, and the browser refuses a request whose address carries one.
const address = (path) => location.origin + path;

async function api(path, body, method = 'POST') {
  const options = { credentials: 'same-origin', headers: { 'X-Requested-By': 'zrl8' } };
  if (body !== undefined) {
    options.method = method;
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  const response = await fetch(address(path), options);
  const type = response.headers.get('Content-Type') || '';
  const data = type.startsWith('application/json') ? await response.json() : await response.text();
  if (!response.ok) {
    const failure = new Error((data && data.error) || response.statusText);
    failure.status = response.status;
    throw failure;
  }
  return data;
}

function text(tag, content, className) {
  const node = document.createElement(tag);
  node.textContent = content;
  if (className) node.className = className;
  return node;
}

// Channels --------------------------------------------------------------

// What else on the page follows the state, as app.js shows it.
const stateListeners = [];

function renderChannels(state) {
  const box = $('channels');
  if (box.children.length !== state.channels.length) {
    box.replaceChildren();
    for (const channel of state.channels) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'channel';
      button.dataset.channel = channel.channel;
      button.append(text('span', '', 'name'), text('span', '', 'state'));
      button.addEventListener('click', () => toggle(button));
      box.append(button);
    }
  }
  state.channels.forEach((channel, i) => {
    const button = box.children[i];
    button.setAttribute('aria-pressed', channel.on ? 'true' : 'false');
    button.querySelector('.name').textContent = channel.name;
    const owner = channel.program ? ' · program' : channel.held ? ' · held until the clock switches' : '';
    button.querySelector('.state').textContent = (channel.on ? 'on' : 'off') + owner;
    button.title = `${channel.name}: ${channel.on ? 'on' : 'off'}`;
  });
  const board = $('board');
  board.textContent = state.board.available ? 'board connected' : 'board unavailable';
  board.className = 'badge ' + (state.board.available ? 'good' : 'bad');
  const clock = $('clock-state');
  clock.textContent = state.clock.running ? 'running' : 'not running';
  clock.className = 'badge ' + (state.clock.running ? 'good' : '');
  for (const listen of stateListeners) listen(state);
}

async function toggle(button) {
  const on = button.getAttribute('aria-pressed') !== 'true';
  button.disabled = true;
  try {
    await api(`/api/channels/${button.dataset.channel}`, { on });
    $('command-error').textContent = '';
  } catch (error) {
    $('command-error').textContent = `Channel ${button.dataset.channel}: ${error.message}`;
  } finally {
    button.disabled = false;
    button.focus();
  }
}

// Switch clock -----------------------------------------------------------

function describeBar(bar) {
  const row = bar.querySelector('title');
  const name = row ? row.textContent.split(':')[0] : `Channel ${bar.dataset.channel}`;
  return `${name}: on from ${bar.dataset.start} to ${bar.dataset.end}`;
}

function pickBar(event) {
  const bar = event.target.closest && event.target.closest('.bar');
  if (!bar) return;
  for (const other of $('timeline').querySelectorAll('.bar.picked')) other.classList.remove('picked');
  bar.classList.add('picked');
  $('bar-info').textContent = describeBar(bar);
}

async function refreshSchedule() {
  try {
    const [svg, next] = await Promise.all([api('/api/week.svg'), api('/api/next?n=20')]);
    $('timeline').innerHTML = svg;
    const list = $('next');
    list.replaceChildren();
    for (const s of next.switchings) {
      const item = document.createElement('li');
      item.append(`${s.time} · ${s.name} (${s.channel}) `, text('span', s.on ? 'on' : 'off', s.on ? 'on-word' : 'off-word'));
      list.append(item);
    }
    if (!next.switchings.length) list.append(text('li', 'No switching within a year.'));
    $('schedule-error').textContent = '';
  } catch (error) {
    $('timeline').replaceChildren();
    $('next').replaceChildren();
    $('schedule-error').textContent = `No schedule: ${error.message}`;
  }
}

// Clock extras -------------------------------------------------------------
// The service words and numbers them as `zrl8 extras` does, and changes them
// with the verb's own arguments, so the page and the command line cannot differ.

function renderExtras(data) {
  $('extras-section').hidden = false;
  const list = $('extras');
  list.replaceChildren();
  for (const item of data.items) {
    const entry = text('li', item.text + ' ');
    if (item.remove) {
      const button = text('button', 'Remove');
      button.type = 'button';
      button.title = `Remove ${item.text}`;
      button.addEventListener('click', () => changeExtras(item.remove));
      entry.append(button);
    }
    list.append(entry);
  }
  if (!data.items.length) list.append(text('li', 'No extras: the clock switches at its fixed points only.'));
}

async function loadExtras() {
  try {
    renderExtras(await api('/api/extras'));
    $('extras-error').textContent = '';
  } catch (error) {
    $('extras-error').textContent = error.message;
  }
}

async function changeExtras(args) {
  try {
    renderExtras(await api('/api/extras', { args }));
    $('extras-error').textContent = '';
    $('extras-command').value = '';
    refreshSchedule();
  } catch (error) {
    $('extras-error').textContent = error.message;
  }
}

// Log --------------------------------------------------------------------

function logItem(entry) {
  const parts = [];
  if (entry.on.length) parts.push(`on ${entry.on.join(' ')}`);
  if (entry.off.length) parts.push(`off ${entry.off.join(' ')}`);
  const item = document.createElement('li');
  item.dataset.time = entry.time;
  item.append(`${entry.time} `, text('span', entry.source, 'source'), ` ${parts.join(', ') || 'unchanged'}`);
  return item;
}

function addLog(entry) {
  const log = $('log');
  log.prepend(logItem(entry));
  while (log.children.length > 200) log.lastChild.remove();
}

// The entries of the last log read whole, as the service wrote them.
let logRead = [];

async function loadLog() {
  logRead = [];
  try {
    const data = await api('/api/log');
    logRead = data.log.map((entry) => JSON.stringify(entry));
    $('log').replaceChildren();
    for (const entry of data.log) addLog(entry);
    $('log').dispatchEvent(new CustomEvent('read', { detail: data }));
  } catch (error) {
    $('command-error').textContent = error.message;
  }
}

// Programs ---------------------------------------------------------------

let lastRun = null;
let runSince = 0;

function renderRun(run) {
  lastRun = run;
  runSince = performance.now();
  showRun();
}

// The time left counts down here between two pushes of the service.
function showRun() {
  const run = lastRun;
  const line = $('program-run');
  if (!run || !run.file) {
    line.textContent = 'No program running.';
  } else {
    const counted = run.state === 'playing' ? performance.now() - runSince : 0;
    const left = run.left_ms !== undefined
      ? ` · ${(Math.max(0, run.left_ms - counted) / 1000).toFixed(1)} s left in the step` : '';
    line.textContent = `${run.file}: ${run.state}, step ${run.step} of ${run.steps}${run.repeat ? ' (repeating)' : ''}${left}`;
  }
  $('program-pause').textContent = run && run.state === 'paused' ? 'Continue' : 'Pause';
}

setInterval(() => { if (lastRun && lastRun.state === 'playing') showRun(); }, 250);

async function loadPrograms() {
  let data;
  try {
    data = await api('/api/programs');
  } catch {
    return;
  }
  $('programs-section').hidden = false;
  const list = $('programs');
  list.replaceChildren();
  for (const name of data.programs) {
    const item = document.createElement('li');
    item.append(text('span', name, 'file'));
    for (const [label, repeat] of [['Play once', false], ['Repeat', true]]) {
      const button = text('button', label);
      button.type = 'button';
      button.addEventListener('click', () => api('/api/program/play', { file: name, repeat }).catch(showProgramError));
      item.append(button);
    }
    list.append(item);
  }
  if (!data.programs.length) list.append(text('li', 'No .abl files.'));
  renderRun(data.run);
  document.dispatchEvent(new CustomEvent('programs', { detail: data.programs }));
}

function showProgramError(error) {
  $('program-run').textContent = error.message;
}

// Push -------------------------------------------------------------------
// The stream is read with fetch, not EventSource: only so does the page learn
// why the service refused it (too many open pages) and choose when to try
// again. Whatever the page shows is read again at every (re)connect, so a
// refused page still shows the relays and a restarted service its own state,
// program and log.

const firstRetryMs = 1000;
const lastRetryMs = 30000;
const silentMs = 45000; // two keep-alives missed: the line is dead

const handlers = {
  state: renderChannels,
  log: (entry) => {
    addLog(entry);
    if (entry.source === 'schedule' || entry.source === 'start') refreshSchedule();
  },
  program: renderRun,
};

// Pushes that come while the page reads what the service shows wait here:
// they are as new as what is read, or newer.
let held = null;

function pushed(name, data) {
  if (!handlers[name]) return;
  if (held) held.push([name, data]);
  else handlers[name](JSON.parse(data));
}

// A log entry pushed before the service answered the log's read is in it
// already: the longest run of held entries that ends the log read is skipped.
function replay(events) {
  const logged = events.filter(([name]) => name === 'log').map(([, data]) => JSON.stringify(JSON.parse(data)));
  let seen = Math.min(logged.length, logRead.length);
  while (seen > 0 && logRead.slice(-seen).some((entry, i) => entry !== logged[i])) --seen;
  for (const [name, data] of events) {
    if (name === 'log' && seen > 0) --seen;
    else handlers[name](JSON.parse(data));
  }
}

async function loadState() {
  try {
    renderChannels(await api('/api/state'));
  } catch (error) {
    $('command-error').textContent = error.message;
  }
}

async function reload() {
  refreshSchedule();
  loadExtras();
  await Promise.all([loadState(), loadLog(), loadPrograms()]);
}

function showLive(words, good) {
  const live = $('live');
  live.textContent = words;
  live.className = 'badge ' + (good ? 'good' : 'bad');
}

async function readEvents(response, watchdog) {
  const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
  let buffer = '';
  for (;;) {
    watchdog();
    const { value, done } = await reader.read();
    if (done) return;
    buffer += value;
    for (let end; (end = buffer.indexOf('\n\n')) >= 0; buffer = buffer.slice(end + 2)) {
      let name = 'message';
      const data = [];
      for (const line of buffer.slice(0, end).split('\n')) {
        if (line.startsWith('event:')) name = line.slice(6).trim();
        else if (line.startsWith('data:')) data.push(line.slice(5).replace(/^ /, ''));
      }
      if (data.length) pushed(name, data.join('\n'));
    }
  }
}

async function connect() {
  let retryMs = firstRetryMs;
  for (;;) {
    const abort = new AbortController();
    let timer = 0;
    const watchdog = () => {
      clearTimeout(timer);
      timer = setTimeout(() => abort.abort(), silentMs);
    };
    let why = 'the service does not answer';
    let refused = false;
    try {
      watchdog();
      const response = await fetch(address('/api/events'), {
        headers: { Accept: 'text/event-stream' }, cache: 'no-store', signal: abort.signal,
      });
      if (response.ok) {
        showLive('live', true);
        $('push-error').textContent = '';
        retryMs = firstRetryMs;
        const mine = [];
        held = mine;
        reload().finally(() => {
          if (held !== mine) return;
          held = null;
          replay(mine);
        });
        await readEvents(response, watchdog);
        why = 'the service closed the connection';
      } else {
        const type = response.headers.get('Content-Type') || '';
        const data = type.startsWith('application/json') ? await response.json() : {};
        why = `the service refused them (${data.error || response.statusText || response.status})`;
        refused = true;
        reload();
      }
    } catch {
      // A network error or the watchdog: the reason stays as set above.
    }
    if (!refused) {
      // Without the service nobody knows how the board is.
      $('board').textContent = 'board …';
      $('board').className = 'badge';
    }
    clearTimeout(timer);
    abort.abort();
    held = null;
    // Pages refused together come back spread out, not all in the same instant.
    const waitMs = Math.round(retryMs * (0.75 + Math.random() / 2));
    retryMs = Math.min(2 * retryMs, lastRetryMs);
    showLive('not live', false);
    $('push-error').textContent = `No live updates: ${why}. Trying again in ${Math.max(1, Math.round(waitMs / 1000))} s.`;
    await new Promise((resume) => setTimeout(resume, waitMs));
    showLive('connecting …', false);
  }
}

function start() {
  $('timeline').addEventListener('mouseover', pickBar);
  $('timeline').addEventListener('click', pickBar);
  $('program-pause').addEventListener('click', () => api('/api/program/pause', {}).catch(showProgramError));
  $('program-stop').addEventListener('click', () => api('/api/program/stop', {}).catch(showProgramError));
  $('extras-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const args = $('extras-command').value.trim().split(/\s+/).filter(Boolean);
    if (args.length) changeExtras(args);
  });
  connect();
  setInterval(refreshSchedule, refreshMs);
}

start();
