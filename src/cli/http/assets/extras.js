// A form per kind of clock extra: the location, a sun point, a holiday and a
// random shift. Each sends the words of `zrl8 extras` to the service, which
// answers with the listing that app.js shows.
'use strict';

{
  const {
    monthWords, dayWords, dayTitles, capital, element, field, choice, tick, tickGroup, ticked, channelTicks,
    formButton, answerLine, secondsOf, sendWords,
  } = pageForms;

  const largestOffsetMinutes = 720;
  const mostRandomMinutes = 30;

  function kindForm(title, build, wordsOf) {
    const details = element('details', { className: 'extra-kind' });
    details.append(element('summary', { textContent: title }));
    const form = element('form', { className: 'extra-form' });
    const submit = formButton('Add', 'submit');
    build(form, submit);
    const actions = element('div', { className: 'form-actions' });
    actions.append(submit);
    form.append(actions, answerLine());
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      sendWords(form, '/api/extras', wordsOf(form), (data) => {
        renderExtras(data);
        refreshSchedule();
      });
    });
    details.append(form);
    $('extras-forms').append(details);
    return form;
  }

  function number(name, min, max, step, value) {
    return element('input', { type: 'number', name, min, max, step, value, required: true });
  }

  // Location ---------------------------------------------------------------

  // The browser offers a position only to a page it trusts (https, or this computer).
  const canLocate = 'geolocation' in navigator && window.isSecureContext;

  kindForm('Location', (form, submit) => {
    submit.textContent = 'Set location';
    const latitude = number('latitude', -90, 90, 'any', '');
    const longitude = number('longitude', -180, 180, 'any', '');
    form.append(field('Latitude (° north)', latitude), field('Longitude (° east)', longitude));
    if (!canLocate) return;
    const locate = formButton("Use this device's location");
    locate.className = 'locate';
    locate.addEventListener('click', () => {
      const line = form.querySelector('.form-error');
      navigator.geolocation.getCurrentPosition((position) => {
        // Four decimals are some 10 m: enough for the sun, and no more of where one lives.
        latitude.value = position.coords.latitude.toFixed(4);
        longitude.value = position.coords.longitude.toFixed(4);
        line.textContent = '';
      }, (error) => {
        line.textContent = `No location from this device: ${error.message}`;
      }, { timeout: 20000 });
    });
    form.append(locate);
  }, (form) => ['location', form.elements.latitude.value, form.elements.longitude.value]);

  // Sun point --------------------------------------------------------------

  function limitFields(name, labelText) {
    const time = element('input', { type: 'time', name, step: 1, disabled: true, required: true });
    const none = tick(`${name}-none`, 'none', '', true);
    none.querySelector('input').addEventListener('change', (event) => {
      time.disabled = event.target.checked;
    });
    const box = element('div', { className: 'limit' });
    box.append(field(labelText, time), none);
    return box;
  }

  function sunEnd(end, legendText, events) {
    const group = element('fieldset', { className: 'sun-end' });
    group.append(element('legend', { textContent: legendText }));
    const event = choice(`${end}-event`, [...events.map((name) => [name, name]), ['clock', 'clock time']]);
    event.value = end === 'on' ? 'sunset' : 'sunrise';
    const offset = number(`${end}-offset`, -largestOffsetMinutes, largestOffsetMinutes, 1, 0);
    const time = element('input', { type: 'time', name: `${end}-time`, step: 1, required: true, disabled: true });
    // Only what the chosen end uses can be filled in; nothing moves meanwhile.
    event.addEventListener('change', () => {
      offset.disabled = event.value === 'clock';
      time.disabled = event.value !== 'clock';
    });
    group.append(field('Event', event), field('Offset (minutes)', offset), field('Clock time', time),
      limitFields(`${end}-earliest`, 'Not before'), limitFields(`${end}-latest`, 'Not after'));
    return group;
  }

  function sunWhen(form, end) {
    const event = form.elements[`${end}-event`].value;
    if (event === 'clock') return secondsOf(form.elements[`${end}-time`].value);
    const minutes = Number(form.elements[`${end}-offset`].value);
    if (!minutes) return event;
    return `${event}${minutes > 0 ? '+' : '-'}${Math.abs(minutes)}m`;
  }

  function sunWords(form) {
    const args = ['sun', ticked(form, 'channel').join(','), '--on', sunWhen(form, 'on'), '--off', sunWhen(form, 'off')];
    for (const end of ['on', 'off']) {
      for (const limit of ['earliest', 'latest']) {
        const time = form.elements[`${end}-${limit}`];
        if (!time.disabled) args.push(`--${end}-${limit}`, secondsOf(time.value));
      }
    }
    const days = ticked(form, 'day');
    if (days.length !== dayWords.length) args.push('--days', days.join(','));
    const months = ticked(form, 'month');
    if (months.length !== monthWords.length) args.push('--months', months.join(','));
    return args;
  }

  async function sunForm() {
    let events;
    try {
      events = (await api('/api/extras/events')).events;
    } catch {
      return;
    }
    kindForm('Sun point', (form) => {
      form.append(channelTicks('Channels'), sunEnd('on', 'On', events), sunEnd('off', 'Off', events),
        tickGroup('Days', 'day', dayWords.map((day, i) => [day, dayTitles[i].slice(0, 3)]), true),
        tickGroup('Months', 'month', monthWords.map((month, i) => [String(i + 1), capital(month)]), true));
    }, sunWords);
  }

  // Holiday and random -----------------------------------------------------

  function holidayWords(form) {
    const yearly = form.elements.yearly.checked;
    // A yearly period is a day of the year: the year of the picker is left out.
    const date = (name) => (yearly ? form.elements[name].value.slice(5) : form.elements[name].value);
    const args = ['holiday', date('from'), date('to'), ticked(form, 'channel').join(',')];
    if (form.elements.like.value) args.push('--like', form.elements.like.value);
    if (yearly) args.push('--yearly');
    return args;
  }

  function holidayForm() {
    kindForm('Holiday', (form) => {
      const from = element('input', { type: 'date', name: 'from', required: true });
      const to = element('input', { type: 'date', name: 'to', required: true });
      const like = choice('like', [['', 'stay off'], ...dayWords.map((day, i) => [day, `as on ${dayTitles[i]}`])]);
      form.append(channelTicks('Channels'), field('From', from), field('To', to), field('The channels', like),
        tick('yearly', 'every year', 'yes'));
    }, holidayWords);
  }

  function randomForm() {
    kindForm('Random minutes', (form) => {
      const channel = choice('channel', Array.from({ length: pageForms.channelCount }, (_, i) => [String(i + 1), String(i + 1)]));
      form.append(field('Channel', channel),
        field(`Minutes either way (0 to ${mostRandomMinutes}; 0 is none)`, number('minutes', 0, mostRandomMinutes, 1, 10)));
    }, (form) => ['random', form.elements.channel.value, form.elements.minutes.value]);
  }

  // In the order of the listing above them, whatever the events' call takes.
  sunForm().then(() => {
    holidayForm();
    randomForm();
  });
}
