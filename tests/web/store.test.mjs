// The store and the playlist rules without a browser: a fake media element fires the events a
// real one would, the store decides what plays after what, for every kind of entry.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createStore, reduce, initialState } from '../../web/store.js';
import { after, compareTaken } from '../../web/rules.js';
import { bindMedia, SAY_FAILED } from '../../web/media.js';
import { FakeMedia, settle } from './media-fake.mjs';

const MIRROR = 'https://mirror.example';
const entry = (id, kind) => ({ id, kind, name: id + '.mp3', url: (kind === 'shipped' ? '../library/' : 'blob:') + id + '.mp3' });

// A store with entries a, b, c of one kind, bound to a fake element; timers run by hand.
async function player(kind, { playing } = {}) {
  const store = createStore(), media = new FakeMedia(), timers = [];
  bindMedia(store, media, { mirror: MIRROR, later: (fn, ms) => timers.push([fn, ms]) });
  store.dispatch({ type: 'add', entries: ['a', 'b', 'c'].map(id => entry(id, kind)) });
  if (playing) {
    store.dispatch({ type: 'play', id: playing });
    await settle();
  }
  const run = async () => { while (timers.length) { const [fn, ms] = timers.shift(); assert.equal(ms, SAY_FAILED); fn(); await settle(); } };
  return { store, media, run, s: () => store.get() };
}

const KINDS = ['shipped', 'taken', 'library'];

// [what, playing before, what is done, current after, status after, loaded after]
const CASES = [
  ['next', 'b', p => p.store.dispatch({ type: 'next' }), 'c', 'playing', 'c'],
  ['next after the last wraps', 'c', p => p.store.dispatch({ type: 'next' }), 'a', 'playing', 'a'],
  ['previous', 'b', p => p.store.dispatch({ type: 'previous', at: 1 }), 'a', 'playing', 'a'],
  ['previous on the first stays', 'a', p => p.store.dispatch({ type: 'previous', at: 1 }), 'a', 'playing', 'a'],
  ['previous more than 3 s in restarts', 'b', p => p.store.dispatch({ type: 'previous', at: 5 }), 'b', 'playing', 'b'],
  ['auto-advance', 'b', p => p.media.end(), 'c', 'playing', 'c'],
  ['the end of the last stops', 'c', p => p.media.end(), 'c', 'ended', 'c'],
  ['removing the playing entry marks the next, stopped', 'b', p => p.store.dispatch({ type: 'remove', ids: ['b'] }), 'c', 'idle', null],
  ['removing the playing last entry marks the first', 'c', p => p.store.dispatch({ type: 'remove', ids: ['c'] }), 'a', 'idle', null],
  ['removing another entry changes nothing', 'b', p => p.store.dispatch({ type: 'remove', ids: ['a'] }), 'b', 'playing', 'b'],
  ['taking while playing leaves the current entry', 'b',
    p => p.store.dispatch({ type: 'add', entries: [{ ...entry('t1', 'taken'), group: 'g' }] }), 'b', 'playing', 'b'],
];

for (const kind of KINDS) {
  for (const [what, playing, act, current, status, loaded] of CASES) {
    test(`${kind}: ${what}`, async () => {
      const p = await player(kind, { playing });
      assert.equal(p.s().status, 'playing');
      act(p);
      await settle();
      assert.deepEqual([p.s().current, p.s().status, p.s().loaded], [current, status, loaded]);
      // The element does what the store says: it plays exactly when the status says so.
      assert.equal(!p.media.paused, p.s().status === 'playing');
    });
  }

  // A failed entry of any kind is marked, said for a moment, and the next one plays; after
  // the last, nothing does. A shipped track is tried once at the mirror first.
  for (const [playing, next] of [['b', 'c'], ['c', null]]) {
    test(`${kind}: a failed ${playing} hands over to ${next}`, async () => {
      const p = await player(kind, { playing });
      p.media.fail();
      await settle();
      if (kind === 'shipped') {
        assert.equal(p.media.src, MIRROR + '/library/' + playing + '.mp3', 'one try at the mirror');
        assert.equal(p.s().status, 'playing');
        p.media.fail();
        await settle();
      }
      assert.equal(p.s().status, 'failed');
      assert.equal(p.s().entries.find(e => e.id === playing).failed, true);
      await p.run();
      assert.equal(p.s().current, next ?? playing);
      assert.equal(p.s().status, next ? 'playing' : 'failed');
    });
  }

  test(`${kind}: the next press after removing the playing entry plays the marked one`, async () => {
    const p = await player(kind, { playing: 'b' });
    p.store.dispatch({ type: 'remove', ids: ['b'] });
    await settle();
    assert.equal(p.media.src, '');
    p.store.dispatch({ type: 'toggle' });
    await settle();
    assert.deepEqual([p.s().current, p.s().status, p.media.src], ['c', 'playing', entry('c', kind).url]);
  });
}

test('a failed entry does not hand over once another was started or it was removed', async () => {
  for (const meanwhile of [p => p.store.dispatch({ type: 'play', id: 'a' }), p => p.store.dispatch({ type: 'remove', ids: ['b'] })]) {
    const p = await player('taken', { playing: 'b' });
    p.media.fail();
    await settle();
    meanwhile(p);
    await settle();
    const before = p.s().current;
    await p.run();
    assert.equal(p.s().current, before);
  }
});

test('the button: pause, resume, the demo chord with an empty list', async () => {
  const p = await player('taken', { playing: 'a' });
  p.store.dispatch({ type: 'toggle' });
  await settle();
  assert.equal(p.s().status, 'paused');
  p.store.dispatch({ type: 'toggle' });
  await settle();
  assert.equal(p.s().status, 'playing');
  assert.equal(p.s().current, 'a');
  let s = reduce(initialState(), { type: 'toggle' });
  assert.equal(s.chord, true);
  s = reduce(s, { type: 'toggle' });
  assert.equal(s.chord, false);
});

test('the rules read repeat and shuffle from the state and know only the reasons they define', () => {
  const s = { entries: ['a', 'b'].map(id => ({ id })), current: 'b', repeat: 'off', shuffle: false };
  assert.equal(after(s, 'ended'), null);
  assert.equal(after(s, 'next'), 'a');
  assert.equal(after({ ...s, entries: [] }, 'next'), null);
  assert.equal(after(s, 'removed', new Set(['a', 'b'])), null);
  assert.throws(() => after(s, 'sideways'));
});

// A taking: three files named in the wrong order, tagged as tracks 3, 2, 1.
const album = () => ['Band - Closing Song.mp3', 'Band - Middle Song.mp3', 'Band - Opening Song.mp3']
  .map((name, i) => ({ id: 't' + i, kind: 'taken', name, folder: 'Band', group: 'g1' }));

test('a taking is sorted by folder, then track, then name', () => {
  const list = [{ name: 'b.mp3', folder: 'x' }, { name: 'a.mp3', folder: 'y' }, { name: '10.mp3', folder: 'x', track: 1 },
    { name: '2.mp3', folder: 'x' }, { name: 'c.mp3', folder: 'x', track: 2 }];
  assert.deepEqual(list.sort(compareTaken).map(e => e.folder + '/' + e.name), ['x/10.mp3', 'x/c.mp3', 'x/2.mp3', 'x/b.mp3', 'y/a.mp3']);
});

test('tags read before the start put the taking in order: its first track starts and the album plays through', async () => {
  const p = await player('shipped');
  p.store.dispatch({ type: 'add', entries: album() });
  assert.deepEqual(p.s().entries.slice(3).map(e => e.id), ['t0', 't1', 't2'], 'by name until the tags are known');
  p.store.dispatch({ type: 'learn', updates: [{ id: 't0', track: 3 }, { id: 't1', track: 2 }, { id: 't2', track: 1 }] });
  const first = p.s().entries.find(e => e.group === 'g1');
  p.store.dispatch({ type: 'play', id: first.id });
  await settle();
  const heard = [p.s().current];
  for (let i = 0; i < 3; i++) { p.media.end(); await settle(); if (p.s().status === 'playing') heard.push(p.s().current); }
  assert.deepEqual(heard, ['t2', 't1', 't0']);
  assert.equal(p.s().status, 'ended');
});

test('tags that arrive once the taking plays do not move the playing entry', async () => {
  const p = await player('shipped');
  p.store.dispatch({ type: 'add', entries: album() });
  p.store.dispatch({ type: 'play', id: 't0' });
  await settle();
  const at = () => p.s().entries.findIndex(e => e.id === p.s().current);
  const where = at();
  p.store.dispatch({ type: 'learn', updates: [{ id: 't0', track: 3, title: 'Closing Song' }, { id: 't1', track: 2 }, { id: 't2', track: 1 }] });
  assert.equal(at(), where);
  assert.equal(p.s().entries[where].title, 'Closing Song', 'the tags still name the entry');
  // Auto-advance follows the list as shown.
  p.media.end();
  await settle();
  assert.equal(p.s().current, 't1');
});
