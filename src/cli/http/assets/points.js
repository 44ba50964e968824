// The switch points of the clock, a block per channel: its points in words a
// person reads ("Mon 08:00 → Mon 17:00") and a form that adds one or changes
// the one being edited. The form sends the words of `zrl8 points`; the service
// answers with the whole table, which is shown as it is.
'use strict';

{
  const { monthWords, dayWords, capital, element, field, choice, formButton, answerLine, secondsOf, sendWords }
    = pageForms;

  // "[MONTH] [DAY] HH:MM:SS", HH "*" for every hour, as the service words an end.
  function readWhen(when) {
    const words = when.split(' ');
    const [hour, minute, second] = words.pop().split(':');
    return {
      month: words.find((word) => monthWords.includes(word)) || '*',
      day: words.find((word) => dayWords.includes(word)) || '*',
      hour, minute, second,
    };
  }

  function readable(when) {
    const { month, day, hour, minute, second } = readWhen(when);
    const seconds = second === '00' ? '' : `:${second}`;
    const clock = hour === '*' ? `every hour at :${minute}${seconds}` : `${hour}:${minute}${seconds}`;
    return [month === '*' ? '' : capital(month), day === '*' ? 'every day' : capital(day), clock]
      .filter(Boolean).join(' ');
  }

  function endFields(end, legendText) {
    const group = element('fieldset', { className: 'point-end' });
    group.append(element('legend', { textContent: legendText }));
    const month = choice(`${end}-month`, [['*', 'every month'], ...monthWords.map((m) => [m, capital(m)])]);
    const day = choice(`${end}-day`, [['*', 'every day'], ...dayWords.map((d) => [d, capital(d)])]);
    const time = element('input', { type: 'time', name: `${end}-time`, step: 1, required: true });
    const everyHour = element('input', { type: 'checkbox', name: `${end}-every-hour` });
    const hourBox = element('label', { className: 'tick' });
    hourBox.append(everyHour, ' every hour');
    group.append(field('Month', month), field('Day', day), field('Time', time), hourBox);
    return group;
  }

  function whenOf(form, end) {
    const [hour, minute, second] = secondsOf(form.elements[`${end}-time`].value).split(':');
    const words = [form.elements[`${end}-month`].value, form.elements[`${end}-day`].value]
      .filter((word) => word !== '*');
    words.push(`${form.elements[`${end}-every-hour`].checked ? '*' : hour}:${minute}:${second}`);
    return words.join(' ');
  }

  function fillEnd(form, end, when) {
    const { month, day, hour, minute, second } = readWhen(when);
    form.elements[`${end}-month`].value = month;
    form.elements[`${end}-day`].value = day;
    form.elements[`${end}-every-hour`].checked = hour === '*';
    form.elements[`${end}-time`].value = `${hour === '*' ? '00' : hour}:${minute}:${second}`;
  }

  const blocks = [];

  function editPoint(block, point) {
    block.form.dataset.index = point.index;
    fillEnd(block.form, 'on', point.on);
    fillEnd(block.form, 'off', point.off);
    block.submit.textContent = `Save point ${point.index}`;
    block.cancel.disabled = false;
    block.form.elements['on-month'].focus();
  }

  function stopEditing(block) {
    delete block.form.dataset.index;
    block.submit.textContent = 'Add point';
    block.cancel.disabled = true;
  }

  function showTable(data) {
    $('points-section').hidden = false;
    $('points-error').textContent = '';
    for (const block of blocks) {
      const mine = data.points.filter((point) => point.channel === block.channel);
      block.count.textContent = mine.length === 1 ? '1 point' : `${mine.length} points`;
      block.list.replaceChildren();
      for (const point of mine) {
        const item = element('li');
        item.dataset.index = point.index;
        item.append(element('span', { className: 'point-words', textContent: `${readable(point.on)} → ${readable(point.off)}` }));
        const edit = formButton('Edit');
        edit.title = `Edit point ${point.index} of channel ${block.channel}`;
        edit.addEventListener('click', () => editPoint(block, point));
        const clear = formButton('Clear');
        clear.title = `Clear point ${point.index} of channel ${block.channel}`;
        clear.addEventListener('click', () => change(block, ['clear', String(block.channel), String(point.index)]));
        // The two stay side by side where the words take a line of their own.
        const actions = element('span', { className: 'point-actions' });
        actions.append(edit, clear);
        item.append(actions);
        block.list.append(item);
      }
      if (!mine.length) block.list.append(element('li', { textContent: 'No points.' }));
      // An edited point that is gone, or has moved up, is no longer the one in the form.
      const index = Number(block.form.dataset.index);
      if (index && !mine.some((point) => point.index === index)) stopEditing(block);
    }
  }

  // A refusal may come of a change made elsewhere (the edited point cleared
  // meanwhile): the table is read again, so that the form edits what is there.
  function change(block, args) {
    sendWords(block.form, '/api/points', args, (data) => {
      stopEditing(block);
      showTable(data);
      refreshSchedule();
    }, loadPoints);
  }

  function channelBlock(channel) {
    const details = element('details', { className: 'points-channel' });
    details.dataset.channel = channel;
    const summary = element('summary');
    const name = element('span', { className: 'point-channel', textContent: `Channel ${channel}` });
    const count = element('span', { className: 'point-count' });
    summary.append(name, ' · ', count);
    const list = element('ul', { className: 'point-list' });
    const form = element('form', { className: 'point-form' });
    const submit = formButton('Add point', 'submit');
    const cancel = formButton('Cancel');
    cancel.disabled = true;
    const actions = element('div', { className: 'form-actions' });
    actions.append(submit, cancel);
    form.append(endFields('on', 'On'), endFields('off', 'Off'), actions, answerLine());
    const block = { channel, details, name, count, list, form, submit, cancel };
    cancel.addEventListener('click', () => stopEditing(block));
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const index = block.form.dataset.index;
      const where = index ? ['set', String(channel), index] : ['add', String(channel)];
      change(block, [...where, '--on', whenOf(form, 'on'), '--off', whenOf(form, 'off')]);
    });
    details.append(summary, list, form);
    return block;
  }

  async function loadPoints() {
    let data;
    try {
      data = await api('/api/points');
    } catch (error) {
      // Without a clock there are no points to edit; a file that cannot be
      // read is said, and the forms stay, since a change makes the file anew.
      if (error.status === 404) return;
      $('points-section').hidden = false;
      $('points-error').textContent = error.message;
      return;
    }
    showTable(data);
  }

  async function loadNames() {
    try {
      const state = await api('/api/state');
      for (const channel of state.channels) {
        const block = blocks[channel.channel - 1];
        if (!block) continue;
        const plain = `Channel ${channel.channel}`;
        block.name.textContent = channel.name === plain ? plain : `${channel.name} (${channel.channel})`;
      }
    } catch {
      // The blocks keep their numbers.
    }
  }

  for (let channel = 1; channel <= pageForms.channelCount; ++channel) {
    const block = channelBlock(channel);
    blocks.push(block);
    $('points').append(block.details);
  }
  loadNames();
  loadPoints();
  // The service tells no page of another's change to the points: a page
  // brought back to the front reads them again.
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') loadPoints();
  });
}
