// The page's tag reader in Chromium, where the real TextDecoder runs: ID3's Latin-1 texts are
// read as windows-1252 (0x92 is ’, 0x80 €), RIFF INFO texts that are not UTF-8 too, on the
// page's thread and in a worker made from the reader's own text as the page makes it, from a
// File, an ArrayBuffer and a DataView alike.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openPlayer } from './harness.mjs';

const ss = n => [(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F];
const be32 = n => [n >>> 24, (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF];
const le32 = n => [n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF, n >>> 24];
const latin1 = s => [...Buffer.from(s, 'latin1')];
const frame = (id, text) => [...latin1(id), ...be32(text.length + 1), 0, 0, 0, ...text];
const riff = (id, body) => [...latin1(id), ...le32(body.length), ...body, ...(body.length & 1 ? [0] : [])];

// "Bob’s €5 “dub” café…" in windows-1252 bytes.
const CP1252 = [...latin1('Bob'), 0x92, ...latin1('s '), 0x80, ...latin1('5 '), 0x93, ...latin1('dub'), 0x94, ...latin1(' caf'), 0xE9, 0x85];
const WANT = 'Bob’s €5 “dub” café…';
const id3 = (() => {
  const body = [...frame('TIT2', CP1252), ...frame('TALB', [...latin1('Dub'), 0x96, ...latin1('Wise')])];
  const v1 = new Array(128).fill(0);
  v1.splice(0, 3, ...latin1('TAG'));
  v1.splice(33, CP1252.length, ...CP1252);
  return [...latin1('ID3'), 3, 0, 0, ...ss(body.length), ...body, ...new Array(400).fill(0xAA), ...v1];
})();
const wav = (() => {
  const info = [...latin1('INFO'), ...riff('INAM', [...CP1252, 0]), ...riff('IART', [...Buffer.from('Zoë ☀\0', 'utf8')])];
  const body = [...latin1('WAVE'), ...riff('LIST', info)];
  return [...latin1('RIFF'), ...le32(body.length), ...body];
})();

test('windows-1252 texts in the real TextDecoder, on the page and in a worker, from every input', async t => {
  const { player, page } = await openPlayer(t);
  await page.goto(player.origin + '/');
  const results = await page.evaluate(async layouts => {
    const { readTags, workerSource } = window.lagoon.tags;
    const worker = new Worker(URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' })));
    const inWorker = file => new Promise(resolve => { worker.onmessage = e => resolve(e.data.tags); worker.postMessage({ id: 1, file }); });
    const out = {};
    for (const [name, bytes] of Object.entries(layouts)) {
      const u8 = new Uint8Array(bytes), file = new File([u8], name);
      out[name] = {
        file: await readTags(file),
        arrayBuffer: await readTags(u8.slice().buffer),
        dataView: await readTags(new DataView(u8.buffer)),
        worker: await inWorker(file),
      };
    }
    worker.terminate();
    return out;
  }, { id3, wav });
  for (const [kind, tags] of Object.entries(results.id3)) {
    assert.deepEqual({ title: tags.title, album: tags.album, artist: tags.artist }, { title: WANT, album: 'Dub–Wise', artist: WANT }, `ID3 (${kind})`);
  }
  for (const [kind, tags] of Object.entries(results.wav)) {
    assert.deepEqual({ title: tags.title, artist: tags.artist }, { title: WANT, artist: 'Zoë ☀' }, `RIFF INFO (${kind})`);
  }
});
