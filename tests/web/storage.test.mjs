// The remembered settings: one versioned record per page path, the earlier keys taken over once
// and removed, and only well-formed values restored.
import test from 'node:test';
import assert from 'node:assert/strict';
import { load, save, check, recordKey, remember, VERSION } from '../../web/storage.js';
import { createStore } from '../../web/store.js';

// localStorage's interface over a Map; broken() throws as a denied storage does.
class Storage {
  constructor(items = {}) { this.items = new Map(Object.entries(items)); }
  getItem(k) { return this.items.has(k) ? this.items.get(k) : null; }
  setItem(k, v) { this.items.set(k, String(v)); }
  removeItem(k) { this.items.delete(k); }
  get keys() { return [...this.items.keys()].sort(); }
}
const THEMES = ['nord', 'rainbow', 'toy'];

test('the keys of earlier versions become the record once and are removed; the skin keeps its key', () => {
  const box = new Storage({
    'mp3-volume:/': '40', 'mp3-muted:/': '1', 'mp3-skin:/': 'brick-03',
    'mp3-settings:/': JSON.stringify({ eq: [6, -3, 0, 12, -12, 1, 2, 3, 4, 99], speed: [1.25], fx: [0, 100, 7, 75], carrier: [432], beat: [7] }),
    'mp3-volume:/music/': '10',
  });
  const got = load(box, '/', THEMES);
  assert.deepEqual(got, { volume: 40, muted: true, speed: 1.25, eq: [6, -3, 0, 12, -12, 1, 2, 3, 4, 0], fx: [0, 100, 7, 75], carrier: 432, beat: 7 });
  assert.deepEqual(box.keys, ['lagoon:/', 'mp3-skin:/', 'mp3-volume:/music/']);
  assert.equal(JSON.parse(box.getItem('lagoon:/')).version, VERSION);
  // Read again, the record is what counts; the old keys are not looked at.
  box.setItem('mp3-volume:/', '5');
  assert.equal(load(box, '/', THEMES).volume, 40);
});

test('values that are no setting are dropped one by one', () => {
  const cases = [
    [{ volume: 101 }, {}], [{ volume: '50' }, {}], [{ volume: 0 }, { volume: 0 }], [{ muted: 1 }, {}],
    [{ eq: Array(9).fill(0) }, {}], [{ eq: Array(10).fill(13) }, {}], [{ speed: 3 }, {}], [{ theme: 'plaid' }, {}],
    [{ theme: 'toy', beat: 41 }, { theme: 'toy' }], [null, {}], ['text', {}],
    [{ crossfade: 4 }, { crossfade: 4 }], [{ crossfade: 0 }, { crossfade: 0 }], [{ crossfade: 11 }, {}], [{ crossfade: 2.5 }, {}], [{ crossfade: '3' }, {}],
  ];
  for (const [raw, want] of cases) assert.deepEqual(check(raw, THEMES), want, JSON.stringify(raw));
});

test('storage that throws leaves the page unremembered, and nothing breaks', () => {
  const throwing = { getItem() { throw new Error('denied'); }, setItem() { throw new Error('denied'); }, removeItem() {} };
  assert.equal(load(throwing, '/', THEMES), null);
  assert.equal(save(throwing, '/', {}), false);
  const store = createStore();
  remember(store, { storage: () => { throw new Error('SecurityError'); }, path: '/', themes: THEMES, theme: 'toy' });
  assert.equal(store.get().theme, 'toy');
  store.dispatch({ type: 'volume', volume: 10 });
  assert.equal(store.get().volume, 10);
});

test('each path has its record; a change is saved at once; the address theme wins over the remembered one', () => {
  const box = new Storage();
  const a = createStore();
  remember(a, { storage: () => box, path: '/', themes: THEMES });
  a.dispatch({ type: 'theme', theme: 'nord' });
  a.dispatch({ type: 'mute' });
  assert.deepEqual(box.keys, [recordKey('/')]);
  const b = createStore();
  remember(b, { storage: () => box, path: '/', themes: THEMES });
  assert.deepEqual([b.get().theme, b.get().muted], ['nord', true]);
  const c = createStore();
  remember(c, { storage: () => box, path: '/', themes: THEMES, theme: 'toy' });
  assert.equal(c.get().theme, 'toy');
  const d = createStore();
  remember(d, { storage: () => box, path: '/music/', themes: THEMES });
  assert.deepEqual([d.get().theme, d.get().muted], ['rainbow', false]);
});
