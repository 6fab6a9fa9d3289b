// Equalizer presets (web/presets.js): the built-in set, "Custom" after a change, the user's presets.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  BANDS, PRESETS, CUSTOM, presetName, presetGains, presetNameProblem, savePreset, deletePreset, readPresets,
  headroomNeeded,
} from '../../web/presets.js';

test('the built-in presets: names, ten whole-dB gains within the sliders, distinct shapes', () => {
  assert.deepEqual(BANDS, [31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000]);
  assert.deepEqual(PRESETS.map(p => p.name),
    ['Flat', 'Reggae', 'Dub', 'Bass boost', 'Treble boost', 'Vocal', 'Loudness', 'Rock', 'Classical']);
  for (const p of PRESETS) {
    assert.equal(p.gains.length, 10, p.name);
    assert.ok(p.gains.every(g => Number.isInteger(g) && g >= -12 && g <= 12), p.name);
  }
  assert.equal(new Set(PRESETS.map(p => p.gains.join())).size, PRESETS.length);
  assert.ok(PRESETS[0].gains.every(g => g === 0), 'Flat is flat');
});

test('each preset is recognised from its gains; a change from any of them is Custom', () => {
  for (const p of PRESETS) {
    assert.equal(presetName(p.gains), p.name);
    assert.equal(presetName(p.gains.map(String)), p.name, 'slider values come as strings');
    for (let band = 0; band < 10; band++) {
      const moved = p.gains.slice();
      moved[band] += moved[band] < 12 ? 1 : -1;
      const name = presetName(moved);
      assert.ok(name === CUSTOM || PRESETS.some(x => x.name === name && x !== p), `${p.name} band ${band}`);
    }
  }
  assert.equal(presetName([1, 0, 0, 0, 0, 0, 0, 0, 0, 0]), 'Custom');
});

test('choosing a preset gives its gains, a copy the caller may change', () => {
  const g = presetGains('Dub');
  assert.deepEqual(g, PRESETS[2].gains);
  g[0] = -12;
  assert.notEqual(PRESETS[2].gains[0], -12);
  assert.equal(presetGains('Nope'), null);
});

test('user presets: saved, replaced by name, recognised, deleted', () => {
  const mine = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10];
  let user = savePreset([], '  Late night ', mine);
  assert.deepEqual(user, [{ name: 'Late night', gains: mine }]);
  assert.equal(presetName(mine, user), 'Late night');
  assert.deepEqual(presetGains('Late night', user), mine);
  user = savePreset(user, 'Car', [0, 0, 0, 0, 0, 0, 0, 0, 0, 2]);
  user = savePreset(user, 'Late night', [2, 2, 2, 2, 2, 2, 2, 2, 2, 2]);
  assert.deepEqual(user.map(p => p.name), ['Late night', 'Car']);
  assert.equal(user[0].gains[0], 2);
  assert.deepEqual(deletePreset(user, 'Late night').map(p => p.name), ['Car']);
});

test('names and gains a user preset cannot have (table)', () => {
  const cases = [['', true], ['   ', true], ['Flat', true], ['dub', true], ['Custom', true], ['x'.repeat(41), true],
    ['x'.repeat(40), false], ['Ночь', false], ['Flat 2', false]];
  for (const [name, bad] of cases) {
    assert.equal(!!presetNameProblem(name), bad, JSON.stringify(name));
    assert.equal(savePreset([], name, PRESETS[1].gains).length, bad ? 0 : 1, JSON.stringify(name));
  }
  for (const gains of [[1, 2], [13, 0, 0, 0, 0, 0, 0, 0, 0, 0], [0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0], 'nope'])
    assert.deepEqual(savePreset([], 'Mine', gains), [], JSON.stringify(gains));
});

test('remembered presets are read back, whatever storage held', () => {
  const good = { name: 'Mine', gains: [0, 0, 0, 0, 0, 0, 0, 0, 0, 3] };
  assert.deepEqual(readPresets([good, null, { name: 'Bad', gains: [99] }, { gains: [] }, 'x', good]), [good]);
  for (const junk of [null, undefined, 'x', 5, {}]) assert.deepEqual(readPresets(junk), []);
});

test('the headroom a preset needs is its largest boost', () => {
  assert.equal(headroomNeeded(presetGains('Flat')), 0);
  assert.equal(headroomNeeded(presetGains('Dub')), 7);
  assert.equal(headroomNeeded([-3, -2, -1, -1, -1, -1, -1, -1, -1, -1]), 0);
});
