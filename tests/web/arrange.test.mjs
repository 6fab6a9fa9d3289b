// The arranging intents (web/arrange.js) over a state shaped like the store's: shuffle on and off,
// the repeat cycle, moves, "Play next", user presets, level settings, and the
// shuffled order following what starts.
import test from 'node:test';
import assert from 'node:assert/strict';
import { arrange, arrangeState, followOrder, syncOrder } from '../../web/arrange.js';
import { after } from '../../web/rules.js';

const base = (n = 5) => ({
  entries: Array.from({ length: n }, (_, i) => ({ id: 'e' + i, kind: i < 3 ? 'shipped' : 'taken' })),
  current: 'e1', repeat: 'off', shuffle: false, eq: [3, 0, 0, 0, 0, 0, 0, 0, 0, 0], ...arrangeState(),
});
const order = s => s.entries.map(e => e.id).join(' ');

test('intents that are not these are left to the store', () => {
  assert.equal(arrange(base(), { type: 'play', id: 'e0' }), undefined);
});

test('shuffle on keeps the current entry first; off drops the order and the list order holds', () => {
  let s = arrange(base(), { type: 'shuffle', seed: 42 });
  assert.equal(s.shuffle, true);
  assert.equal(s.order.order[s.order.at], 'e1');
  assert.equal(s.order.order.length, 5);
  assert.equal(arrange(s, { type: 'shuffle', on: true }), s, 'on again changes nothing');
  s = arrange(s, { type: 'shuffle' });
  assert.deepEqual([s.shuffle, s.order, s.current], [false, null, 'e1']);
  assert.equal(after(s, 'next'), 'e2');
});

test('the repeat intent cycles or sets a mode (table)', () => {
  const cases = [['off', {}, 'all'], ['all', {}, 'one'], ['one', {}, 'off'], ['off', { mode: 'one' }, 'one'], ['all', { mode: 'x' }, 'one']];
  for (const [from, extra, want] of cases)
    assert.equal(arrange({ ...base(), repeat: from }, { type: 'repeat', ...extra }).repeat, want, `${from} ${JSON.stringify(extra)}`);
});

test('moves by place and by steps; a move off either end stops there (table)', () => {
  const cases = [
    [{ id: 'e0', to: 3 }, 'e1 e2 e3 e0 e4'], [{ id: 'e4', by: -1 }, 'e0 e1 e2 e4 e3'], [{ id: 'e0', by: -1 }, 'e0 e1 e2 e3 e4'],
    [{ id: 'e4', by: 1 }, 'e0 e1 e2 e3 e4'], [{ id: 'nope', by: 1 }, 'e0 e1 e2 e3 e4'], [{ id: 'e2', by: 1 }, 'e0 e1 e3 e2 e4'],
  ];
  for (const [intent, want] of cases) assert.equal(order(arrange(base(), { type: 'move', ...intent })), want, JSON.stringify(intent));
  const s = base();
  assert.equal(arrange(s, { type: 'move', id: 'e0', by: -1 }), s, 'no change, no new state');
});

test('Play next puts the entry after the current one, in the list and the shuffled order', () => {
  let s = arrange(base(), { type: 'playNext', id: 'e4' });
  assert.equal(order(s), 'e0 e1 e4 e2 e3');
  assert.equal(after(s, 'ended'), 'e4');
  s = arrange(arrange(base(), { type: 'shuffle', seed: 9 }), { type: 'playNext', id: 'e3' });
  assert.equal(after(s, 'ended'), 'e3');
  const idle = { ...base(), current: null };
  assert.equal(arrange(idle, { type: 'playNext', id: 'e3' }), idle, 'nothing current: nothing to follow');
});

test('an opened playlist puts its entries first, in its order, the rest after them as they stood', () => {
  const cases = [[['e3', 'e0'], 'e3 e0 e1 e2 e4'], [['e4', 'e4', 'nope', 'e2'], 'e4 e2 e0 e1 e3'], [[], 'e0 e1 e2 e3 e4']];
  for (const [ids, want] of cases) assert.equal(order(arrange(base(), { type: 'arrangeAs', ids })), want, ids.join());
  const s = base();
  assert.equal(arrange(s, { type: 'arrangeAs', ids: ['e0', 'e1'] }), s, 'already in that order');
});

test('user presets: the equalizer as it stands saved under a name, deleted by name', () => {
  let s = arrange(base(), { type: 'savePreset', name: 'Mine' });
  assert.deepEqual(s.presets, [{ name: 'Mine', gains: [3, 0, 0, 0, 0, 0, 0, 0, 0, 0] }]);
  assert.equal(arrange(s, { type: 'savePreset', name: 'Flat' }), s, 'a built-in name is refused');
  s = arrange(s, { type: 'deletePreset', name: 'Mine' });
  assert.deepEqual(s.presets, []);
});

test('level settings are kept within their ranges (table)', () => {
  const levels = [[{ mode: 'album' }, { mode: 'album', untagged: -6 }], [{ mode: 'bogus', untagged: -9.4 }, { mode: 'track', untagged: -9 }],
    [{ untagged: -40 }, { mode: 'track', untagged: -18 }], [{ untagged: 5 }, { mode: 'track', untagged: 0 }]];
  for (const [intent, want] of levels) assert.deepEqual(arrange(base(), { type: 'level', ...intent }).level, want, JSON.stringify(intent));
});

test('the shuffled order follows what starts and what comes and goes', () => {
  let s = arrange(base(), { type: 'shuffle', seed: 3 });
  const next = after(s, 'next');
  s = { ...followOrder(s, next, 'next'), current: next };
  assert.equal(s.order.at, 1);
  // The user plays an entry still to come: it plays now and is not played again in the round.
  const later = s.order.order[4];
  s = { ...followOrder(s, later), current: later };
  assert.equal(s.order.order[s.order.at], later);
  const seen = [s.order.order[0], s.order.order[1], later];
  for (let i = 0; i < 2; i++) {
    const id = after(s, 'ended');
    s = { ...followOrder(s, id, 'ended'), current: id };
    seen.push(id);
  }
  assert.deepEqual(seen.sort(), ['e0', 'e1', 'e2', 'e3', 'e4']);
  assert.equal(after(s, 'ended'), null, 'repeat off: the round is over');
  // Entries added while shuffling are still to play.
  s = syncOrder({ ...s, entries: [...s.entries, { id: 'e5' }] });
  assert.equal(after(s, 'ended'), 'e5');
  const plain = base();
  assert.equal(followOrder(plain, 'e3', 'next'), plain, 'no order without shuffle');
});
