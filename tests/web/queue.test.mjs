// The queue's rules (web/queue.js, web/shuffle.js): what follows next, previous, an end and a
// failure under each repeat mode, in list order and shuffled; moves and "Play next".
import test from 'node:test';
import assert from 'node:assert/strict';
import { moveEntry, playNext, nextRepeat, removable, movedText, REPEAT_NAMES } from '../../web/queue.js';
import { after } from '../../web/rules.js';
import { shuffleOrder, shuffleNext, shufflePrevious, shufflePlace, shuffleSync, shuffleFollow } from '../../web/shuffle.js';

const IDS = ['a', 'b', 'c', 'd'];

const state = (current, repeat, extra = {}) => ({
  entries: IDS.map(id => ({ id, kind: 'shipped' })), current, repeat, shuffle: false, order: null, ...extra,
});

test('list order: next, previous, end, failure and removal under each repeat mode (table)', () => {
  const cases = [
    // [why, current, repeat, expected id]
    ['next', 'a', 'off', 'b'],
    ['next', 'd', 'off', 'a'], // N goes on after the last, whatever the mode
    ['next', 'd', 'all', 'a'],
    ['next', 'b', 'one', 'c'], // asked for, the next entry comes even under repeat one
    ['next', 'd', 'one', 'a'],
    ['ended', 'b', 'off', 'c'],
    ['ended', 'd', 'off', null], // the list stops
    ['ended', 'd', 'all', 'a'], // wraps
    ['ended', 'c', 'one', 'c'], // the entry repeats
    ['ended', 'd', 'one', 'd'],
    ['failed', 'c', 'one', 'd'], // never repeats a failed entry
    ['failed', 'd', 'one', 'a'],
    ['failed', 'd', 'off', null],
    ['failed', 'd', 'all', 'a'],
    ['previous', 'c', 'off', 'b'],
    ['previous', 'a', 'off', 'a'], // the first stays first
    ['previous', 'a', 'all', 'd'],
    ['previous', 'a', 'one', 'd'],
    ['next', null, 'off', 'a'],
  ];
  for (const [why, current, repeat, want] of cases)
    assert.equal(after(state(current, repeat), why), want, `${why} from ${current} under ${repeat}`);
});

test('a failure skips entries that failed before and ends when all have', () => {
  const s = state('b', 'all');
  s.entries = s.entries.map(e => (e.id === 'c' || e.id === 'a' ? { ...e, failed: true } : e));
  assert.equal(after(s, 'failed'), 'd');
  assert.equal(after({ ...s, current: 'd' }, 'failed'), 'b');
  s.entries = s.entries.map(e => ({ ...e, failed: true }));
  assert.equal(after(s, 'failed'), null);
});

test('removal: the first after the current that stays, else the first that stays', () => {
  const cases = [
    [['b'], 'b', 'off', 'c'], [['b', 'c'], 'b', 'off', 'd'], [['d'], 'd', 'off', 'a'], [['c', 'd'], 'd', 'all', 'a'],
    [['a', 'b', 'c', 'd'], 'a', 'off', null],
  ];
  for (const [gone, current, repeat, want] of cases)
    assert.equal(after(state(current, repeat), 'removed', new Set(gone)), want, `${gone} gone from ${current}`);
});

test('an empty list has nothing to play', () => {
  for (const why of ['next', 'previous', 'ended', 'failed', 'removed'])
    assert.equal(after({ entries: [], current: null, repeat: 'all', shuffle: false }, why), null);
});

test('the repeat button cycles off, all, one and names each', () => {
  assert.deepEqual(['off', 'all', 'one', 'bogus'].map(nextRepeat), ['all', 'one', 'off', 'off']);
  assert.deepEqual(Object.values(REPEAT_NAMES), ['Repeat: off', 'Repeat: all', 'Repeat: one']);
});

// Plays from a shuffle switched on at `start`, as the store does: the rules name the next entry,
// the order follows it.
function playRound(ids, start, seed, repeat, count, why = 'ended') {
  const s = {
    entries: ids.map(id => ({ id })), current: ids[start], repeat, shuffle: true,
    order: shuffleOrder(ids, ids[start], seed),
  };
  const played = [s.current];
  for (let i = 0; i < count; i++) {
    const id = after(s, why);
    if (id === null) { played.push('stop'); break; }
    s.order = shuffleFollow(s.order, id, why === 'previous');
    s.current = id;
    assert.equal(s.order.order[s.order.at], id, 'the order stands on the current entry');
    played.push(id);
  }
  return played;
}

test('shuffle plays every entry once before any plays again, for many seeds and lengths', () => {
  for (const n of [1, 2, 3, 7, 40]) {
    const ids = Array.from({ length: n }, (_, i) => 'e' + i);
    for (let seed = 1; seed <= 50; seed++) {
      const start = seed % n;
      const played = playRound(ids, start, seed * 2654435761, 'all', 3 * n - 1);
      for (let r = 0; r < 3; r++) {
        const round = played.slice(r * n, (r + 1) * n);
        assert.deepEqual([...round].sort(), [...ids].sort(), `n=${n} seed=${seed} round ${r}: ${played}`);
      }
      assert.equal(played[0], ids[start], 'the entry playing when shuffle came on stays first');
      if (n > 1) {
        for (let r = 1; r < 3; r++)
          assert.notEqual(played[r * n], played[r * n - 1], `n=${n} seed=${seed}: a new round repeats the last entry`);
      }
    }
  }
});

test('shuffle without repeat stops after the round; N goes on into a new one; repeat one holds the entry', () => {
  const played = playRound(IDS, 1, 7, 'off', 10);
  assert.equal(played.length, IDS.length + 1);
  assert.equal(played.at(-1), 'stop');
  const pressed = playRound(IDS, 1, 7, 'off', 2 * IDS.length - 1, 'next');
  assert.deepEqual([...pressed.slice(IDS.length)].sort(), [...IDS].sort());
  assert.deepEqual(playRound(IDS, 2, 7, 'one', 3), ['c', 'c', 'c', 'c']);
  const skipped = playRound(IDS, 2, 7, 'one', IDS.length - 1, 'next');
  assert.deepEqual([...skipped].sort(), [...IDS].sort());
});

test('shuffled orders differ between seeds', () => {
  const ids = Array.from({ length: 10 }, (_, i) => i);
  const orders = new Set(Array.from({ length: 20 }, (_, s) => shuffleOrder(ids, 0, s + 1).order.join()));
  assert.ok(orders.size >= 15, `only ${orders.size} different orders of 20`);
});

test('previous goes back through what was played, then forward again through the same entries', () => {
  let sh = shuffleOrder(IDS, 'a', 99);
  const forward = ['a'];
  for (let i = 0; i < 3; i++) { const r = shuffleNext(sh, false); sh = r.shuffle; forward.push(r.id); }
  const back = [];
  for (let i = 0; i < 3; i++) { const r = shufflePrevious(sh); sh = r.shuffle; back.push(r.id); }
  assert.deepEqual(back, forward.slice(0, 3).reverse());
  assert.equal(shufflePrevious(sh), null, 'the start of the history');
  const s = { entries: IDS.map(id => ({ id })), current: 'a', repeat: 'all', shuffle: true, order: sh };
  assert.equal(after(s, 'previous'), 'a', 'at the start of the history the current entry stays');
  assert.equal(shuffleNext(sh, false).id, forward[1]);
});

test('through the rules: back from the last of a round and forward again, for many seeds', () => {
  for (let seed = 1; seed <= 30; seed++) {
    const s = { entries: IDS.map(id => ({ id })), current: 'a', repeat: 'off', shuffle: true, order: shuffleOrder(IDS, 'a', seed) };
    const go = why => {
      const id = after(s, why);
      s.order = shuffleFollow(s.order, id, why === 'previous');
      s.current = id;
      return id;
    };
    const forward = ['a', go('next'), go('next'), go('next')];
    assert.deepEqual([go('previous'), go('previous'), go('previous'), go('previous')], [forward[2], forward[1], 'a', 'a']);
    assert.deepEqual([go('next'), go('next'), go('next')], forward.slice(1), `seed ${seed}`);
  }
});

test('a chosen entry plays now or next and is not played twice in the round', () => {
  let sh = shuffleOrder(IDS, 'a', 5);
  const later = sh.order[3];
  sh = shufflePlace(sh, later, false);
  assert.equal(sh.order[1], later, 'Play next puts it right after the current');
  assert.equal(sh.order[sh.at], 'a');
  sh = shufflePlace(sh, later, true);
  assert.equal(sh.order[sh.at], later, 'played now');
  // An entry from the history chosen again moves out of the history.
  sh = shufflePlace(sh, 'a', true);
  assert.deepEqual([...sh.order].sort(), [...IDS].sort());
  assert.equal(sh.order[sh.at], 'a');
});

test('the order follows the list: removed entries leave, new ones are still to play', () => {
  let sh = shuffleOrder(IDS, 'b', 3);
  sh = shuffleNext(sh, false).shuffle; // two played
  const played = sh.order.slice(0, sh.at + 1);
  const gone = sh.order[sh.at + 1];
  const ids = [...IDS.filter(x => x !== gone), 'x', 'y'];
  const synced = shuffleSync(sh, ids);
  assert.deepEqual(synced.order.slice(0, synced.at + 1), played, 'the history stays');
  assert.deepEqual([...synced.order.slice(synced.at + 1)].sort(), ids.filter(x => !played.includes(x)).sort());
  // The current entry removed: the one that would have followed it comes next.
  const current = sh.order[sh.at], followed = sh.order[sh.at + 1];
  const without = shuffleSync(sh, IDS.filter(x => x !== current));
  assert.equal(shuffleNext(without, false).id, followed);
});

test('shuffle switched off keeps the current entry and goes on in list order', () => {
  let sh = shuffleOrder(IDS, 'a', 11);
  sh = shuffleNext(sh, false).shuffle;
  const current = sh.order[sh.at];
  const s = { ...state(current, 'off'), shuffle: false, order: sh };
  assert.equal(after(s, 'next'), IDS[(IDS.indexOf(current) + 1) % IDS.length]);
});

test('moves and Play next (table)', () => {
  const L = ['a', 'b', 'c', 'd', 'e'];
  const moves = [
    [0, 2, 'bcade'], [4, 0, 'eabcd'], [2, 2, 'abcde'], [1, 9, 'acdeb'], [3, -4, 'dabce'], [7, 1, 'abcde'],
  ];
  for (const [from, to, want] of moves) assert.equal(moveEntry(L, from, to).join(''), want, `move ${from} to ${to}`);
  const nexts = [
    // [index, current, expected list]
    [4, 1, 'abecd'], [0, 2, 'bcade'], [2, 2, 'abcde'], [3, 2, 'abcde'], [1, 4, 'acdeb'], [0, 0, 'abcde'],
  ];
  const ents = L.map(id => ({ id }));
  for (const [index, current, want] of nexts) {
    const r = playNext(ents, index, current, null);
    assert.equal(r.list.map(e => e.id).join(''), want, `play next ${index} while ${current} plays`);
    const cur = r.list.findIndex(e => e.id === L[current]);
    if (index !== current) assert.equal(r.list[cur + 1].id, L[index], 'the chosen entry follows the current');
  }
});

test('Play next while shuffling puts the entry next in the shuffled order', () => {
  const ents = IDS.map(id => ({ id }));
  const sh = shuffleOrder(IDS, 'a', 21);
  const r = playNext(ents, 3, 0, sh);
  assert.equal(shuffleNext(r.shuffle, false).id, 'd');
});

test('only the six stay; a move is announced', () => {
  assert.deepEqual(['shipped', 'taken', 'library'].map(kind => removable({ kind })), [false, true, true]);
  assert.equal(movedText('Slow Tide — Marley Avenue', 2, 8), 'Slow Tide — Marley Avenue moved to position 3 of 8');
});
