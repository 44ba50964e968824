// The pieces the page's forms are built of, alike in every form: each control
// has a label of its own and the size a finger needs, and a form shows the
// service's answer to it on a line of its own. The forms send the words of the
// verbs, so the service reads them with the parser the command line uses.
'use strict';

// One name in the page's scope, so that the scripts of other parts cannot clash with these.
const pageForms = (() => {
  const monthWords = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];
  const dayWords = ['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun'];
  const dayTitles = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'];
  const channelCount = 8;

  const capital = (word) => word.charAt(0).toUpperCase() + word.slice(1);

  let fieldCount = 0;

  function element(tag, properties = {}) {
    return Object.assign(document.createElement(tag), properties);
  }

  function field(labelText, control) {
    if (!control.id) control.id = `form-field-${++fieldCount}`;
    const box = element('div', { className: 'field' });
    box.append(element('label', { htmlFor: control.id, textContent: labelText }), control);
    return box;
  }

  // options: [value, text] pairs.
  function choice(name, options) {
    const select = element('select', { name });
    for (const [value, words] of options) select.append(element('option', { value, textContent: words }));
    return select;
  }

  function tick(name, labelText, value, checked = false) {
    const box = element('label', { className: 'tick' });
    box.append(element('input', { type: 'checkbox', name, value, checked }), ` ${labelText}`);
    return box;
  }

  function tickGroup(legendText, name, items, checked) {
    const group = element('fieldset', { className: 'ticks' });
    group.append(element('legend', { textContent: legendText }));
    for (const [value, labelText] of items) group.append(tick(name, labelText, value, checked));
    return group;
  }

  function ticked(form, name) {
    return [...form.querySelectorAll(`input[name="${name}"]:checked`)].map((box) => box.value);
  }

  function channelTicks(legendText) {
    const items = [];
    for (let channel = 1; channel <= channelCount; ++channel) items.push([String(channel), String(channel)]);
    return tickGroup(legendText, 'channel', items, false);
  }

  function formButton(words, type = 'button') {
    return element('button', { type, textContent: words });
  }

  // The space of the line is kept when it is empty, so that an answer moves nothing.
  function answerLine() {
    const line = element('p', { className: 'form-error' });
    line.setAttribute('role', 'alert');
    return line;
  }

  // A time input's value to the second: "08:00" is 08:00:00.
  function secondsOf(value) {
    return value.split(':').length === 2 ? `${value}:00` : value;
  }

  // Sends args to path and hands the answer to done; the service's refusal goes
  // on the form's answer line, and refused, if given, may read again what the
  // form was made from.
  async function sendWords(form, path, args, done, refused) {
    const line = form.querySelector('.form-error');
    const submit = form.querySelector('button[type=submit]');
    if (submit) submit.disabled = true;
    try {
      const data = await api(path, { args });
      line.textContent = '';
      done(data);
    } catch (error) {
      line.textContent = error.message;
      if (refused) refused();
    } finally {
      if (submit) submit.disabled = false;
    }
  }

  return {
    monthWords, dayWords, dayTitles, channelCount, capital, element, field, choice, tick, tickGroup, ticked,
    channelTicks, formButton, answerLine, secondsOf, sendWords,
  };
})();
