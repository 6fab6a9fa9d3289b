// The library's index, its files as byte ranges and the tag queue, over a fake fetch.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadIndex, remoteFile, createTagQueue, FORBIDDEN_NOTE } from '../../web/library-source.js';
import { createTagCache, mapStore } from '../../web/tag-cache.js';

const answer = (status, body, headers = {}) => new Response(status === 204 ? null : body, { status, headers });

test('the index: listed, forbidden without the key, or no library', async () => {
  const index = { version: 1, scanning: false, folders: ['/m'], tracks: [] };
  const cases = [
    [() => answer(200, JSON.stringify(index)), { state: 'ok', index }],
    [() => answer(403, 'no'), { state: 'forbidden' }],
    [() => answer(404, 'no'), { state: 'none' }],
    [() => answer(200, 'not json'), { state: 'none' }],
    [() => answer(200, '{"tracks":3}'), { state: 'none' }],
    [() => { throw new TypeError('network'); }, { state: 'none' }],
  ];
  for (const [fetchFn, want] of cases) assert.deepEqual(await loadIndex(async () => fetchFn()), want);
  assert.equal(FORBIDDEN_NOTE, 'Open the address the player printed to see your library.');
});

test('a remote file reads the ranges asked for, and says when the file is gone', async () => {
  const bytes = Uint8Array.from({ length: 100 }, (_, i) => i);
  const asked = [];
  const server = async (url, { headers }) => {
    asked.push(headers.Range);
    if (url === '/music/gone') return answer(404, 'gone');
    const [, a, b] = /bytes=(\d+)-(\d+)/.exec(headers.Range);
    if (url === '/music/whole') return answer(200, bytes);
    return answer(206, bytes.slice(+a, +b + 1));
  };
  const f = remoteFile('/music/x', 100, server);
  assert.deepEqual([...new Uint8Array(await f.slice(10, 14).arrayBuffer())], [10, 11, 12, 13]);
  assert.deepEqual([...new Uint8Array(await f.slice(96, 200).arrayBuffer())], [96, 97, 98, 99]);
  assert.equal((await f.slice(100, 120).arrayBuffer()).byteLength, 0, 'nothing past the end is asked for');
  assert.deepEqual(asked, ['bytes=10-13', 'bytes=96-99']);
  assert.equal(f.ranges, 2);
  const whole = remoteFile('/music/whole', 100, server);
  assert.deepEqual([...new Uint8Array(await whole.slice(5, 7).arrayBuffer())], [5, 6]);
  await assert.rejects(remoteFile('/music/gone', 100, server).slice(0, 10).arrayBuffer(), e => e.missing === true);
});

test('the tag queue reads what is in view first, a few at a time, once, and fills the cache', async () => {
  const order = [];
  let running = 0, most = 0;
  const read = async t => {
    order.push(t.id);
    running++;
    most = Math.max(most, running);
    await new Promise(r => setTimeout(r, 2));
    running--;
    if (t.id === 'bad') throw new Error('broken');
    if (t.id === 'gone') throw Object.assign(new Error('missing'), { missing: true });
    return { title: t.id.toUpperCase() };
  };
  const store = mapStore(), batches = [];
  const q = createTagQueue({ read, cache: createTagCache(store), onTags: b => batches.push(b), inFlight: 2, batchMs: 1 });
  const tracks = ['a', 'b', 'c', 'd', 'e', 'bad', 'gone'].map(id => ({ id, size: 1, mtime: 1 }));
  q.want(tracks.slice(0, 5));
  // The user scrolled: these are in view now and go before the rest.
  q.want([tracks[5], tracks[6], tracks[4]]);
  q.want([tracks[0], tracks[1]]); // wanting again what was read reads nothing twice
  await q.idle();
  assert.equal(most, 2);
  assert.equal(order.length, 7);
  assert.deepEqual(order.slice(0, 2), ['a', 'b'], 'the first call starts at once');
  assert.ok(order.indexOf('bad') < order.indexOf('c') && order.indexOf('gone') < order.indexOf('d'), order.join());
  const results = Object.fromEntries(batches.flat().map(({ track, tags }) => [track.id, tags]));
  assert.deepEqual(results, { a: { title: 'A' }, b: { title: 'B' }, c: { title: 'C' }, d: { title: 'D' }, e: { title: 'E' }, bad: {}, gone: { missing: true } });
  assert.equal(store.map.size, 7);
});
