// What has an end on the page: a channel held on or off for a while, the
// clock's pause, today's sun, and the log's older pages. The service keeps
// the ends; the page shows them as the state says and sends the changes.
'use strict';

const holdMinutes = [5, 15, 30, 60];
const logPage = 50;
const sunRefreshMs = 10 * 60 * 1000;

// Holds ------------------------------------------------------------------

async function hold(channel, body, button) {
  button.disabled = true;
  try {
    await api(`/api/channels/${channel}`, body);
    $('hold-error').textContent = '';
  } catch (error) {
    $('hold-error').textContent = `Channel ${channel}: ${error.message}`;
  } finally {
    button.disabled = button.classList.contains('release') && button.dataset.held !== 'true';
  }
}

function holdRow(channel) {
  const row = document.createElement('div');
  row.className = 'hold';
  row.dataset.channel = channel.channel;
  const label = text('div', '', 'label');
  label.append(text('span', '', 'name'), text('span', '', 'until'));
  const release = text('button', 'back to schedule', 'release');
  release.type = 'button';
  release.addEventListener('click', () => hold(channel.channel, { release: true }, release));
  const times = text('div', '', 'times');
  for (const minutes of holdMinutes) {
    const button = text('button', `${minutes} min`);
    button.type = 'button';
    button.addEventListener('click', () => hold(channel.channel, { on: true, for: minutes * 60 }, button));
    times.append(button);
  }
  row.append(label, release, times);
  return row;
}

function renderHolds(state) {
  const box = $('holds');
  if (box.children.length !== state.channels.length) box.replaceChildren(...state.channels.map(holdRow));
  state.channels.forEach((channel, i) => {
    const row = box.children[i];
    row.querySelector('.name').textContent = channel.name;
    for (const button of row.querySelectorAll('button:not(.release)')) {
      button.setAttribute('aria-label', `${channel.name} on for ${button.textContent}`);
    }
    const release = row.querySelector('.release');
    release.setAttribute('aria-label', `${channel.name} back to schedule`);
    release.dataset.held = channel.held ? 'true' : 'false';
    release.disabled = !channel.held;
    row.querySelector('.until').textContent = channel.until
      ? `${channel.on ? 'on' : 'off'} until ${channel.until}` : channel.held ? 'held until the clock switches' : '';
  });
}

// Pause ------------------------------------------------------------------

function renderPause(state) {
  const clock = state.clock;
  $('pause-state').textContent = clock.paused
    ? `Paused until ${clock.until}${clock.off ? ', its channels off' : ''}.`
    : 'Not paused.';
  $('pause-resume').disabled = !clock.paused;
}

// datetime-local gives YYYY-MM-DDTHH:MM, with :SS where the seconds are not zero.
function pauseUntil(value) {
  const [date, time] = value.split('T');
  return `${date} ${time.length === 5 ? time + ':00' : time.slice(0, 8)}`;
}

async function pause(event) {
  event.preventDefault();
  const body = { off: $('pause-off').checked };
  const choice = $('pause-for').value;
  if (choice === 'until') {
    if (!$('pause-until').value) {
      $('pause-error').textContent = 'Choose the date and time the pause ends.';
      return;
    }
    body.until = pauseUntil($('pause-until').value);
  } else {
    body.for = Number(choice);
  }
  try {
    renderPause(await api('/api/clock/pause', body));
    $('pause-error').textContent = '';
  } catch (error) {
    $('pause-error').textContent = error.message;
  }
}

async function resume() {
  try {
    renderPause(await api('/api/clock/resume', {}));
    $('pause-error').textContent = '';
  } catch (error) {
    $('pause-error').textContent = error.message;
  }
}

// Sun --------------------------------------------------------------------

async function loadSun() {
  let data;
  try {
    data = await api('/api/sun');
  } catch {
    // No clock or no location: nothing to show.
    $('sun-section').hidden = true;
    return;
  }
  $('sun-date').textContent = data.date;
  $('sun').replaceChildren(...data.events.map((e) => text('li', `${e.event} ${e.time || 'none'}`)));
  $('sun-section').hidden = false;
}

// Older log --------------------------------------------------------------

async function loadOlder() {
  const button = $('log-older');
  const oldest = $('log').lastElementChild;
  const query = oldest ? `&before=${encodeURIComponent(oldest.dataset.time)}` : '';
  button.disabled = true;
  try {
    const data = await api(`/api/log?n=${logPage}${query}`);
    // Oldest first from the service; the list shows the newest at the top.
    for (const entry of [...data.log].reverse()) $('log').append(logItem(entry));
    $('log-end').textContent = data.more ? '' : 'No older switchings kept.';
    button.disabled = !data.more;
  } catch (error) {
    $('log-end').textContent = error.message;
    button.disabled = false;
  }
}

function startStatus() {
  stateListeners.push(renderHolds, renderPause);
  $('pause-form').addEventListener('submit', pause);
  $('pause-resume').addEventListener('click', resume);
  $('pause-for').addEventListener('change', () => {
    $('pause-until').disabled = $('pause-for').value !== 'until';
  });
  $('log-older').addEventListener('click', loadOlder);
  // The log read anew at a (re)connect starts again from its newest page.
  $('log').addEventListener('read', (event) => {
    $('log-older').disabled = !event.detail.more;
    $('log-end').textContent = event.detail.more ? '' : 'No older switchings kept.';
  });
  loadSun();
  setInterval(loadSun, sunRefreshMs);
}

startStatus();
