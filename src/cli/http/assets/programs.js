// The program editor: a program of the service's folder (or a new one) as a
// row per step with its eight channels and its time, saved whole with PUT and
// played with the same call as the list's buttons. The service checks every
// name and step again; what it refuses is shown beside the form.
'use strict';

const editorChannels = 8;
// The longest a step lasts: every field of a step at 65535.
const longestStepMs = 65535 * (3600000 + 60000 + 1000 + 1);
// More rows than a phone or a person handles; such a program is made elsewhere.
const mostEditedSteps = 2000;
const programName = /^(?!\.)(?!.*\.\.)[\p{L}\p{Nd} _.-]+\.abl$/iu;

let editorDirty = false;

function editorMessage(words, bad) {
  const line = $('program-editor-message');
  line.textContent = words;
  line.className = 'editor-message' + (bad ? ' bad' : '');
}

function editorButton(label, name, onClick) {
  const button = text('button', label);
  button.type = 'button';
  button.setAttribute('aria-label', name);
  button.addEventListener('click', onClick);
  return button;
}

function stepRows() {
  return Array.from($('program-steps').children);
}

// Numbers, names and the ends' buttons follow a row's place.
function renumberSteps() {
  const rows = stepRows();
  rows.forEach((row, index) => {
    const n = index + 1;
    row.querySelector('.step-number').textContent = `Step ${n}`;
    row.querySelector('fieldset').setAttribute('aria-label', `Channels of step ${n}`);
    row.querySelector('.step-seconds span').textContent = `Seconds, step ${n}`;
    row.querySelector('.step-up').setAttribute('aria-label', `Move step ${n} up`);
    row.querySelector('.step-down').setAttribute('aria-label', `Move step ${n} down`);
    row.querySelector('.step-remove').setAttribute('aria-label', `Remove step ${n}`);
    row.querySelector('.step-up').disabled = index === 0;
    row.querySelector('.step-down').disabled = index === rows.length - 1;
  });
}

function changed() {
  editorDirty = true;
  editorMessage('', false);
}

function stepRow(step) {
  const row = document.createElement('li');
  row.className = 'program-step';
  row.append(text('span', '', 'step-number'));
  const channels = document.createElement('fieldset');
  channels.className = 'step-channels';
  for (let channel = 1; channel <= editorChannels; ++channel) {
    const label = document.createElement('label');
    label.className = 'step-channel';
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.dataset.channel = channel;
    box.checked = (step.pattern & (1 << (channel - 1))) !== 0;
    box.addEventListener('change', changed);
    label.append(box, text('span', 'Channel ', 'visually-hidden'), document.createTextNode(String(channel)));
    channels.append(label);
  }
  const seconds = document.createElement('label');
  seconds.className = 'step-seconds';
  const field = document.createElement('input');
  field.type = 'number';
  field.min = '0';
  field.max = String(longestStepMs / 1000);
  field.step = '0.001';
  field.inputMode = 'decimal';
  field.required = true;
  field.value = String(step.ms / 1000);
  field.addEventListener('input', changed);
  seconds.append(text('span', '', 'visually-hidden'), field, text('span', 's', 'unit'));
  const moves = document.createElement('div');
  moves.className = 'step-moves';
  const up = editorButton('↑', 'Move up', () => {
    if (row.previousElementSibling) row.previousElementSibling.before(row);
    renumberSteps();
    changed();
    up.focus();
  });
  up.classList.add('step-up');
  const down = editorButton('↓', 'Move down', () => {
    if (row.nextElementSibling) row.nextElementSibling.after(row);
    renumberSteps();
    changed();
    down.focus();
  });
  down.classList.add('step-down');
  const remove = editorButton('✕', 'Remove', () => {
    const next = row.nextElementSibling || row.previousElementSibling;
    row.remove();
    renumberSteps();
    changed();
    (next ? next.querySelector('.step-remove') : $('step-add')).focus();
  });
  remove.classList.add('step-remove');
  moves.append(up, down, remove);
  row.append(channels, seconds, moves);
  return row;
}

function showSteps(steps) {
  $('program-steps').replaceChildren(...steps.map(stepRow));
  renumberSteps();
  editorDirty = false;
}

// The steps as the service takes them, or an error naming the first wrong row.
function readSteps() {
  const steps = [];
  for (const [index, row] of stepRows().entries()) {
    let pattern = 0;
    for (const box of row.querySelectorAll('input[type=checkbox]')) {
      if (box.checked) pattern |= 1 << (Number(box.dataset.channel) - 1);
    }
    const field = row.querySelector('input[type=number]');
    const ms = Math.round(Number(field.value) * 1000);
    if (field.value === '' || !Number.isFinite(ms) || ms < 0 || ms > longestStepMs) {
      field.focus();
      throw new Error(`Step ${index + 1}: give its time in seconds, 0 to ${longestStepMs / 1000}.`);
    }
    steps.push({ pattern, ms });
  }
  if (!steps.length) throw new Error('A program has at least one step.');
  return steps;
}

function chosenName() {
  const name = $('program-name').value.trim();
  if (!programName.test(name)) {
    $('program-name').focus();
    throw new Error('Name the program with letters, digits, spaces and _ . - ending in .abl, as lights.abl.');
  }
  return name;
}

async function saveProgram() {
  const name = chosenName();
  const answer = await api('/api/programs/' + encodeURIComponent(name), { steps: readSteps() }, 'PUT');
  editorDirty = false;
  await loadPrograms();
  $('program-choice').value = name;
  editorMessage(`Saved ${name}, ${answer.steps} step${answer.steps === 1 ? '' : 's'}.`, false);
  return name;
}

async function playProgram() {
  const name = editorDirty || $('program-choice').value !== $('program-name').value.trim()
    ? await saveProgram() : chosenName();
  await api('/api/program/play', { file: name, repeat: false });
  editorMessage(`Playing ${name}.`, false);
}

async function openProgram(name) {
  editorMessage('', false);
  if (!name) {
    $('program-name').value = '';
    showSteps([{ pattern: 0, ms: 1000 }]);
    return;
  }
  const data = await api('/api/programs/' + encodeURIComponent(name));
  if (data.steps.length > mostEditedSteps) {
    showSteps([]);
    $('program-choice').value = '';
    throw new Error(`${name} has ${data.steps.length} steps, more than this page edits (${mostEditedSteps}).`);
  }
  $('program-name').value = name;
  showSteps(data.steps);
}

function listPrograms(event) {
  const choice = $('program-choice');
  const chosen = choice.value;
  const options = [new Option('New program', '')];
  for (const name of event.detail) options.push(new Option(name, name));
  choice.replaceChildren(...options);
  choice.value = event.detail.includes(chosen) ? chosen : '';
}

function editorFailed(error) {
  editorMessage(error.message, true);
}

function startEditor() {
  document.addEventListener('programs', listPrograms);
  $('program-choice').addEventListener('change', (event) => openProgram(event.target.value).catch(editorFailed));
  $('program-name').addEventListener('input', () => { editorDirty = true; });
  $('step-add').addEventListener('click', () => {
    const row = stepRow({ pattern: 0, ms: 1000 });
    $('program-steps').append(row);
    renumberSteps();
    changed();
    row.querySelector('input').focus();
  });
  $('program-editor').addEventListener('submit', (event) => {
    event.preventDefault();
    saveProgram().catch(editorFailed);
  });
  $('program-play').addEventListener('click', () => playProgram().catch(editorFailed));
  showSteps([{ pattern: 0, ms: 1000 }]);
}

startEditor();
