// Playing from the library without a browser: the store's queue intent, and what is remembered of
// the list and brought back, over a fake library and fake storage.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createStore } from '../../web/store.js';
import { snapshot, restore, resume, queueKey } from '../../web/resume.js';

const shipped = [1, 2].map(id => ({ id, kind: 'shipped', name: `s${id}.mp3`, url: `../library/s${id}.mp3` }));
const lib = (id, n) => ({ id: 100 + n, kind: 'library', name: id + '.mp3', url: '/music/' + id });

test('queue replaces the library part of the list and starts its first entry, or only marks one', () => {
  const store = createStore();
  store.dispatch({ type: 'add', entries: [...shipped, { id: 9, kind: 'taken', name: 't.mp3' }] });
  store.dispatch({ type: 'queue', entries: [lib('aa', 1), lib('bb', 2)], play: true });
  let s = store.get();
  assert.deepEqual(s.entries.map(e => e.id), [1, 2, 9, 101, 102]);
  assert.deepEqual([s.current, s.loaded, s.command.what, s.command.id], [101, 101, 'load', 101]);
  // A new queue while the old one plays: the old entries go, the new first starts.
  store.dispatch({ type: 'queue', entries: [lib('cc', 3)], play: true });
  s = store.get();
  assert.deepEqual(s.entries.map(e => e.id), [1, 2, 9, 103]);
  assert.equal(s.loaded, 103);
  // Marking without playing: what the element held and is gone is unloaded.
  const n = s.command.n;
  store.dispatch({ type: 'queue', entries: [lib('dd', 4)], play: false, current: 104 });
  s = store.get();
  assert.deepEqual([s.current, s.loaded, s.command.what, s.command.n], [104, null, 'unload', n + 1]);
  // A mark that is no entry leaves none rather than a stale one.
  store.dispatch({ type: 'queue', entries: [], play: false, current: 104 });
  assert.equal(store.get().current, null);
});

test('the snapshot names library entries by track id and the others by kind and name; restore counts taken ones gone', () => {
  const s = { entries: [...shipped, { id: 9, kind: 'taken', name: 't.mp3' }, lib('a%2Fb', 1), lib('cc', 2)], current: 102 };
  const rec = snapshot(s, 42.5);
  assert.deepEqual(rec, { v: 1, current: 4, at: 42.5, queue: [{ shipped: 's1.mp3' }, { shipped: 's2.mp3' }, { taken: 't.mp3' }, { lib: 'a/b' }, { lib: 'cc' }] });
  let made = 200;
  const library = { byId: id => (id === 'gone' ? undefined : { id }), entryOf: t => ({ id: ++made, kind: 'library', url: '/music/' + t.id }) };
  const now = { entries: shipped };
  const cases = [
    [rec, { ids: ['/music/a/b', '/music/cc'], current: 202, at: 42.5, gone: 1 }],
    [{ ...rec, current: 1 }, { ids: ['/music/a/b', '/music/cc'], current: 2, at: 42.5, gone: 1 }],
    [{ v: 1, queue: [{ lib: 'gone' }, { lib: 'x' }], current: 0, at: -3 }, { ids: ['/music/x'], current: null, at: 0, gone: 0 }],
  ];
  for (const [record, want] of cases) {
    made = 200;
    const got = restore(record, now, library);
    assert.deepEqual({ ids: got.entries.map(e => e.url), current: got.current, at: got.at, gone: got.gone }, want);
  }
  for (const bad of [null, 7, { v: 2, queue: [] }, { v: 1 }, { v: 1, queue: 'x' }]) assert.equal(restore(bad, now, library), null);
});

test('resume brings the queue back once the library is known, and the element goes on from the remembered position', async () => {
  const store = createStore();
  store.dispatch({ type: 'add', entries: shipped });
  const box = new Map([[queueKey('/p'), JSON.stringify({ v: 1, queue: [{ shipped: 's1.mp3' }, { lib: 'aa' }, { taken: 'x' }, { taken: 'y' }], current: 1, at: 7 })]]);
  const storage = { getItem: k => box.get(k) ?? null, setItem: (k, v) => box.set(k, v) };
  const listeners = {};
  const media = { currentTime: 0, duration: 30, paused: true, addEventListener: (t, fn) => { listeners[t] = fn; } };
  let gone = null, made = 300;
  const library = { ready: Promise.resolve(), state: 'ok', setGone: n => { gone = n; }, byId: id => ({ id }),
    entryOf: t => ({ id: ++made, kind: 'library', name: t.id, url: '/music/' + t.id }) };
  const back = resume(store, library, { media, storage: () => storage, path: '/p', every: () => {} });
  assert.equal(await back.ready, 301);
  assert.equal(gone, 2);
  assert.deepEqual(store.get().entries.map(e => e.id), [1, 2, 301]);
  assert.equal(store.get().current, 301);
  // The remembered position holds until it has been taken up.
  assert.equal(JSON.parse(box.get(queueKey('/p'))).at, 7);
  store.dispatch({ type: 'play', id: 301 });
  listeners.loadedmetadata();
  assert.equal(media.currentTime, 7);
  // The next load of anything starts at its beginning.
  media.currentTime = 0;
  listeners.loadedmetadata();
  assert.equal(media.currentTime, 0);
});

test('without a library nothing is read or written', async () => {
  const store = createStore();
  const touched = [];
  const storage = { getItem: k => { touched.push(k); return null; }, setItem: k => touched.push(k) };
  const back = resume(store, { ready: Promise.resolve(), state: 'none' }, { media: {}, storage: () => storage, path: '/p' });
  assert.equal(await back.ready, null);
  store.dispatch({ type: 'add', entries: shipped });
  assert.deepEqual(touched, []);
});

test('the record is the snapshot as JSON; tags learned do not write it again, a move does', async () => {
  const store = createStore();
  store.dispatch({ type: 'add', entries: shipped });
  const writes = [];
  const storage = { getItem: () => null, setItem: (k, v) => writes.push(v) };
  const media = { currentTime: 0, duration: 30, paused: true, addEventListener: () => {} };
  let made = 400;
  const library = { ready: Promise.resolve(), state: 'ok', setGone: () => {}, byId: () => undefined, entryOf: () => ({ id: ++made }) };
  await resume(store, library, { media, storage: () => storage, path: '/p', every: () => {} }).ready;
  store.dispatch({ type: 'queue', entries: [lib('aa', 1), lib('b%2Fc', 2)], play: false, current: 102 });
  assert.equal(writes.length, 1);
  assert.deepEqual(JSON.parse(writes[0]), snapshot(store.get(), 0));
  assert.equal(writes[0], JSON.stringify(snapshot(store.get(), 0)));
  store.dispatch({ type: 'learn', updates: [{ id: 101, title: 'A' }, { id: 102, duration: 3 }] });
  assert.equal(writes.length, 1, 'a tag is no change of the list');
  store.dispatch({ type: 'move', id: 102, by: -1 });
  assert.equal(writes.length, 2);
  assert.equal(writes[1], JSON.stringify(snapshot(store.get(), 0)));
  assert.deepEqual(JSON.parse(writes[1]).queue.slice(2), [{ lib: 'b/c' }, { lib: 'aa' }]);
});
