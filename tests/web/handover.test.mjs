// How one entry hands over to the next: the rules of handover.js in tables, and the media
// binding over two stand-in elements: the next entry readied near the end, the readied element
// taking over, the standby's events kept from the store, and the crossfade asked for on time.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createStore, initialState } from '../../web/store.js';
import { createDecks } from '../../web/deck.js';
import { bindMedia } from '../../web/media.js';
import { upNext, preloadDue, fadeSpan, fadeCurve, readCrossfade, PRELOAD_AHEAD, LEAD } from '../../web/handover.js';
import { FakeMedia, settle } from './media-fake.mjs';

const entries = ['a', 'b', 'c'].map(id => ({ id, kind: 'library', name: id + '.wav', url: '/music/' + id }));
const at = (over = {}) => ({ ...initialState(), entries, current: 'b', loaded: 'b', status: 'playing', ...over });

test('what is readied: what the end of the loaded entry starts, when it is another entry', () => {
  const cases = [
    ['the one after', {}, 'c'],
    ['after the last, repeat off: nothing', { current: 'c', loaded: 'c' }, null],
    ['after the last, repeat all: the first', { current: 'c', loaded: 'c', repeat: 'all' }, 'a'],
    ['repeat one plays the element again', { repeat: 'one' }, null],
    ['nothing loaded', { loaded: null }, null],
    ['a failed entry', { status: 'failed' }, null],
    ['another entry marked than loaded', { current: 'a' }, null],
    ['a single entry under repeat all', { entries: entries.slice(1, 2), repeat: 'all' }, null],
  ];
  for (const [what, over, want] of cases) assert.equal(upNext(at(over)), want, what);
});

test('readied within PRELOAD_AHEAD (plus the crossfade) of the end, by the playing rate', () => {
  const cases = [
    [{ at: 0, duration: 200 }, 0, false],
    [{ at: 200 - PRELOAD_AHEAD, duration: 200 }, 0, true],
    [{ at: 200 - PRELOAD_AHEAD - 1, duration: 200 }, 0, false],
    [{ at: 200 - PRELOAD_AHEAD - 5, duration: 200 }, 5, true],
    [{ at: 200 - 2 * PRELOAD_AHEAD, duration: 200, rate: 2 }, 0, true],
    [{ at: 0, duration: 3 }, 0, true],
    [{ at: 0, duration: NaN }, 0, false],
    [{ at: 0, duration: Infinity }, 0, false],
    [{ at: 0, duration: 0 }, 0, false],
  ];
  for (const [clock, fade, want] of cases) assert.equal(preloadDue(clock, fade), want, JSON.stringify([clock, fade]));
});

test('the hand-over: LEAD before the end without a crossfade; the crossfade at most half the track', () => {
  const cases = [
    [200, 0, { start: 200 - LEAD, length: 0 }],
    [200, 5, { start: 195, length: 5 }],
    [6, 10, { start: 3, length: 3 }],
    [0.02, 0, { start: 0.01, length: 0 }],
    [NaN, 5, null],
    [Infinity, 0, null],
  ];
  for (const [duration, fade, want] of cases) assert.deepEqual(fadeSpan(duration, fade), want, `${duration} s, fade ${fade}`);
  assert.deepEqual([0, 1, 10, 11, 2.5, -1, '3', null].map(readCrossfade), [0, 1, 10, 0, 0, 0, 0, 0]);
});

test('the crossfade curves rise and fall at constant power', () => {
  const up = fadeCurve(65, true), down = fadeCurve(65, false);
  assert.deepEqual([up[0], down[0]], [0, 1]);
  assert.ok(Math.abs(up[64] - 1) < 1e-6 && Math.abs(down[64]) < 1e-6);
  for (let i = 0; i < 65; i++) assert.ok(Math.abs(up[i] ** 2 + down[i] ** 2 - 1) < 1e-6, `point ${i}`);
  for (let i = 1; i < 65; i++) assert.ok(up[i] > up[i - 1] && down[i] < down[i - 1]);
});

// A store over two stand-in elements, playing b of a, b, c; each element's duration is 100 s.
async function twoDecks({ crossfade = 0 } = {}) {
  const store = createStore(), fades = [];
  const decks = createDecks(() => { const m = new FakeMedia(); m.duration = 100; m.removeAttribute = function (n) { if (n === 'src') this._src = ''; }; return m; });
  bindMedia(store, decks, { crossfade: (incoming, outgoing, seconds) => fades.push([decks.elements.indexOf(incoming), outgoing && decks.elements.indexOf(outgoing), seconds]) });
  store.dispatch({ type: 'add', entries });
  store.dispatch({ type: 'crossfade', seconds: crossfade });
  store.dispatch({ type: 'play', id: 'b' });
  await settle();
  const [one, two] = decks.elements;
  // The playing element's time moves on, and it says so.
  const to = async t => { decks.now.currentTime = t; decks.now.dispatchEvent(new Event('timeupdate')); await settle(); };
  return { store, decks, one, two, to, fades, s: () => store.get() };
}

test('near the end the next entry is readied in the other element, which takes over at the end', async () => {
  const p = await twoDecks();
  assert.equal(p.decks.now, p.one);
  assert.equal(p.two.src, '', 'nothing readied at the start of a long track');
  await p.to(100 - PRELOAD_AHEAD + 1);
  assert.equal(p.two.src, '/music/c');
  assert.equal(p.two.paused, true, 'readied, not played');
  // Its loading events do not reach the store: b still plays.
  assert.deepEqual([p.s().status, p.s().loaded], ['playing', 'b']);
  p.one.end();
  await settle();
  assert.equal(p.decks.now, p.two, 'the readied element plays now');
  assert.deepEqual([p.s().current, p.s().loaded, p.s().status], ['c', 'c', 'playing']);
  assert.equal(p.two.calls.filter(c => c.startsWith('src')).length, 1, 'not loaded again');
  assert.deepEqual(p.fades.at(-1), [1, null, 0]);
  // Asked for, the next entry comes from the element that plays now.
  p.store.dispatch({ type: 'next' });
  await settle();
  assert.deepEqual([p.s().current, p.decks.now === p.two, p.two.src], ['a', true, '/music/a']);
});

test('a change of what follows readies the new one; a press of ⏭ takes the readied element too', async () => {
  const p = await twoDecks();
  await p.to(95);
  assert.equal(p.two.src, '/music/c');
  p.store.dispatch({ type: 'move', id: 'a', to: 1 });
  await settle();
  assert.equal(p.two.src, '/music/a', 'a follows b now');
  p.store.dispatch({ type: 'repeat', mode: 'one' });
  await settle();
  assert.equal(p.two.src, '', 'repeat one readies nothing');
  p.store.dispatch({ type: 'repeat', mode: 'off' });
  await p.to(96);
  p.store.dispatch({ type: 'next' });
  await settle();
  assert.deepEqual([p.decks.now, p.one.paused, p.s().status], [p.two, true, 'playing'], 'the one before stops');
});

test('without a crossfade the next starts LEAD before the end; with one, when the fade begins', async () => {
  for (const [crossfade, from] of [[0, 100 - LEAD], [4, 96]]) {
    const p = await twoDecks({ crossfade });
    await p.to(from - 1);
    assert.equal(p.s().current, 'b', `fade ${crossfade}: not yet`);
    await p.to(from);
    assert.deepEqual([p.s().current, p.decks.now], ['c', p.two], `fade ${crossfade}: handed over`);
    assert.equal(p.one.paused, false, 'the one going out plays to its end');
    assert.deepEqual(p.fades.at(-1), crossfade ? [1, 0, 4] : [1, 0, 0]);
    // Its end is no end of the entry that plays now.
    p.one.end();
    await settle();
    assert.deepEqual([p.s().current, p.s().status, p.decks.now], ['c', 'playing', p.two]);
    assert.deepEqual(p.fades.at(-1), [1, null, 0]);
  }
});

test('a press during a crossfade lets go of the one going out', async () => {
  const p = await twoDecks({ crossfade: 5 });
  await p.to(95);
  assert.equal(p.s().current, 'c');
  p.store.dispatch({ type: 'pause' });
  await settle();
  assert.deepEqual([p.one.paused, p.two.paused, p.s().status], [true, true, 'paused']);
  assert.deepEqual(p.fades.at(-1), [1, null, 0]);
});
