// The one rule for when the focused control keeps a key: reached by keyboard it keeps what it
// uses itself; reached by a pointer click, a button, a select or a pressed input keeps nothing.
import test from 'node:test';
import assert from 'node:assert/strict';
import { ownsKey } from '../../web/keymap.js';

const el = (tagName, type) => ({ tagName, type, isContentEditable: false });
// [control, key, kept when reached by keyboard, kept after a pointer click]
const CASES = [
  [el('BUTTON'), ' ', true, false], [el('BUTTON'), 'Enter', true, false], [el('BUTTON'), 'm', false, false],
  [el('SELECT'), 'm', true, false], [el('SELECT'), ' ', true, false],
  [el('INPUT', 'file'), ' ', true, false], [el('INPUT', 'checkbox'), 'k', false, false],
  [el('INPUT', 'range'), 'ArrowUp', true, true], [el('INPUT', 'range'), ' ', false, false],
  [el('INPUT', 'text'), 'm', true, true], [el('TEXTAREA'), ' ', true, true],
  [{ ...el('DIV'), isContentEditable: true }, 'k', true, true],
  [el('A'), 'Enter', true, true], [el('A'), ' ', false, false], [el('BODY'), ' ', false, false],
];

test('which focused control keeps which key', () => {
  for (const [control, key, byKey, byPointer] of CASES) {
    const name = `${control.tagName}${control.type ? '[' + control.type + ']' : ''} "${key}"`;
    assert.equal(ownsKey(control, key, false), byKey, name + ' reached by keyboard');
    assert.equal(ownsKey(control, key, true), byPointer, name + ' after a click');
  }
});
