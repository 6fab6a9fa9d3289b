// The queue's rules (web/queue.js, web/shuffle.js): what follows next, previous, an end and a
// failure under each repeat mode, in list order and shuffled; moves and "Play next".
import test from 'node:test';
import assert from 'node:assert/strict';
import { step, moveEntry, playNext, nextRepeat, removable, movedText, REPEAT_NAMES } from '../../web/queue.js';
import { shuffleOrder, shuffleNext, shufflePrevious, shufflePlace, shuffleSync } from '../../web/shuffle.js';

const IDS = ['a', 'b', 'c', 'd'];

test('list order: next, previous, end and failure under each repeat mode', () => {
  const cases = [
    // [event, current, repeat, expected]
    ['next', 0, 'off', { index: 1 }],
    ['next', 3, 'off', { stop: true }],
    ['next', 3, 'all', { index: 0 }],
    ['next', 3, 'one', { index: 0 }],
    ['next', 1, 'one', { index: 2 }],
    ['ended', 1, 'off', { index: 2 }],
    ['ended', 3, 'off', { stop: true }],
    ['ended', 3, 'all', { index: 0 }],
    ['ended', 2, 'one', { index: 2 }],
    ['ended', 3, 'one', { index: 3 }],
    ['failed', 2, 'one', { index: 3 }],
    ['failed', 3, 'one', { index: 0 }],
    ['failed', 3, 'off', { stop: true }],
    ['failed', 3, 'all', { index: 0 }],
    ['previous', 2, 'off', { index: 1 }],
    ['previous', 0, 'off', { index: 0 }],
    ['previous', 0, 'all', { index: 3 }],
    ['previous', 0, 'one', { index: 3 }],
    ['next', -1, 'off', { index: 0 }],
  ];
  for (const [event, current, repeat, expected] of cases) {
    const got = step({ ids: IDS, current, repeat, shuffle: null }, event);
    assert.deepEqual({ index: got.index, stop: got.stop }, { index: expected.index, stop: expected.stop },
      `${event} from ${current} under ${repeat}`);
  }
});

test('an empty list has nothing to play', () => {
  for (const event of ['next', 'previous', 'ended', 'failed'])
    assert.deepEqual(step({ ids: [], current: -1, repeat: 'all', shuffle: null }, event), { stop: true });
});

test('the repeat button cycles off, all, one and names each', () => {
  assert.deepEqual(['off', 'all', 'one', 'bogus'].map(nextRepeat), ['all', 'one', 'off', 'off']);
  assert.deepEqual(Object.values(REPEAT_NAMES), ['Repeat: off', 'Repeat: all', 'Repeat: one']);
});

// Plays the whole round from a shuffle switched on at `start`, through step() as the page does.
function playRound(ids, start, seed, repeat, count) {
  let shuffle = shuffleOrder(ids, ids[start], seed);
  let current = start;
  const played = [ids[current]];
  for (let i = 0; i < count; i++) {
    const r = step({ ids, current, repeat, shuffle }, 'ended');
    if (r.stop) { played.push('stop'); break; }
    ({ shuffle } = r);
    current = r.index;
    played.push(ids[current]);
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

test('shuffle without repeat stops after the round; repeat one holds the entry', () => {
  const played = playRound(IDS, 1, 7, 'off', 10);
  assert.equal(played.length, IDS.length + 1);
  assert.equal(played.at(-1), 'stop');
  assert.deepEqual(playRound(IDS, 2, 7, 'one', 3), ['c', 'c', 'c', 'c']);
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
  const r = step({ ids: IDS, current: 0, repeat: 'all', shuffle: sh }, 'previous');
  assert.equal(r.index, 0, 'at the start of the history the current entry stays');
  assert.equal(shuffleNext(sh, false).id, forward[1]);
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
  const current = sh.order[sh.at], after = sh.order[sh.at + 1];
  const without = shuffleSync(sh, IDS.filter(x => x !== current));
  assert.equal(shuffleNext(without, false).id, after);
});

test('shuffle switched off keeps the current entry and goes on in list order', () => {
  let sh = shuffleOrder(IDS, 'a', 11);
  sh = shuffleNext(sh, false).shuffle;
  const current = IDS.indexOf(sh.order[sh.at]);
  const r = step({ ids: IDS, current, repeat: 'all', shuffle: null }, 'next');
  assert.equal(r.index, (current + 1) % IDS.length);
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
