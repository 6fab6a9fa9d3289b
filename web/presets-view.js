// The equalizer's presets: the "Preset" select (the built-in shapes, then the user's, and
// "Custom" whenever the sliders match none), "Save preset…" with a small dialog for its name, and
// "Delete preset" for a preset of the user's. A view of the store; choosing sets the ten gains.
import { $ } from './dom.js';
import { PRESETS, CUSTOM, presetName, presetGains, presetNameProblem } from './presets.js';

export function presetsView(store) {
  const select = $('#preset'), saveBtn = $('#savePreset'), deleteBtn = $('#deletePreset');
  const dialog = $('#presetDialog'), nameIn = $('#presetName'), problem = $('#presetProblem');

  const option = (name, parent) => {
    const o = document.createElement('option');
    o.value = o.textContent = name;
    parent.append(o);
    return o;
  };
  PRESETS.forEach(p => option(p.name, select));
  const mine = document.createElement('optgroup');
  mine.label = 'Yours';
  select.append(mine);
  const custom = option(CUSTOM, select);
  custom.disabled = true;

  select.addEventListener('change', () => {
    const gains = presetGains(select.value, store.get().presets);
    if (gains) store.dispatch({ type: 'eq', gains });
  });
  deleteBtn.addEventListener('click', () => {
    const name = select.value;
    if (store.get().presets.some(p => p.name === name)) store.dispatch({ type: 'deletePreset', name });
    select.focus();
  });

  saveBtn.addEventListener('click', () => {
    const s = store.get(), now = presetName(s.eq, s.presets);
    nameIn.value = s.presets.some(p => p.name === now) ? now : '';
    problem.textContent = '';
    dialog.showModal();
    nameIn.focus();
  });
  dialog.querySelector('form').addEventListener('submit', e => {
    if (e.submitter?.value !== 'save') return;
    const why = presetNameProblem(nameIn.value);
    if (why) {
      e.preventDefault();
      problem.textContent = why;
      nameIn.focus();
      return;
    }
    store.dispatch({ type: 'savePreset', name: nameIn.value });
  });
  dialog.addEventListener('close', () => saveBtn.focus());

  let shownPresets = null;
  function render(s) {
    if (s.presets !== shownPresets) {
      mine.replaceChildren();
      s.presets.forEach(p => option(p.name, mine));
      mine.hidden = !s.presets.length;
      shownPresets = s.presets;
    }
    const name = presetName(s.eq, s.presets);
    custom.hidden = name !== CUSTOM;
    if (select.value !== name) select.value = name;
    deleteBtn.disabled = !s.presets.some(p => p.name === name);
  }
  store.subscribe(render);
  render(store.get());
}
