// Playlists in and out on the page served by the real binary: "Save playlist" writes the list as
// M3U8, the file opened again (through the file input and dropped on the page) puts its entries
// first and names the lines it could not match; named lists kept in the browser are saved,
// loaded after a reload and deleted.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openAudio, tone, FILES } from './audio-support.mjs';

const order = page => page.evaluate(() => lagoon.state().entries.map(e => e.name));
// The text of the next playlist the page hands to a download link.
function captureDownloads() {
  window.__saved = [];
  const make = URL.createObjectURL;
  URL.createObjectURL = blob => { blob.text().then(t => window.__saved.push(t)); return make.call(URL, blob); };
  HTMLAnchorElement.prototype.click = function () { window.__downloadName = this.download; };
}
// Hands text to the playlist file input as a file of that name, as a pick would.
const pick = (page, name, text) => page.evaluate(([fileName, body]) => {
  const dt = new DataTransfer();
  dt.items.add(new File([body], fileName));
  const input = document.getElementById('openPlaylist');
  input.files = dt.files;
  input.dispatchEvent(new Event('change', { bubbles: true }));
}, [name, text]);
const note = page => page.evaluate(() => ({
  text: document.getElementById('playlistNote').textContent,
  missing: [...document.querySelectorAll('#playlistMissing li')].map(li => li.textContent),
}));

test('a saved playlist opened again puts its entries back in its order and names what it could not match', async t => {
  const { page } = await openAudio(t, { library: Object.fromEntries(FILES.map(f => [f, tone(1)])), autoplay: false });
  await page.evaluate(captureDownloads);
  // A new order: entry 6 first, then entry 3.
  await page.evaluate(f => {
    const id = n => lagoon.state().entries.find(e => e.name === n).id;
    lagoon.dispatch({ type: 'move', id: id(f[5]), to: 0 });
    lagoon.dispatch({ type: 'move', id: id(f[2]), to: 1 });
  }, FILES);
  const saved = await order(page);
  await page.click('#savePlaylist');
  await page.waitForFunction(() => window.__saved.length === 1);
  const text = await page.evaluate(() => window.__saved[0]);
  assert.equal(await page.evaluate(() => window.__downloadName), 'playlist.m3u8');
  const lines = text.split('\n');
  assert.equal(lines[0], '#EXTM3U');
  assert.equal(lines[1], '#EXTINF:-1,Coral Reef Band - Beach Shack Blues');
  assert.deepEqual(lines.filter(l => l && !l.startsWith('#')), saved.map(f => 'library/' + f));

  // Back to the markup's order, then the file opened again, with two lines nothing matches,
  // CRLF line ends and a byte order mark as other players write them.
  await page.evaluate(f => {
    for (const [i, n] of f.entries()) lagoon.dispatch({ type: 'move', id: lagoon.state().entries.find(e => e.name === n).id, to: i });
  }, FILES);
  assert.deepEqual(await order(page), FILES);
  const edited = '\uFEFF' + text.replace('#EXTM3U\n', '#EXTM3U\nnowhere/ghost.mp3\n').replace(/\n$/, '\nC:\\Music\\Ночь.flac\n').replace(/\n/g, '\r\n');
  await pick(page, 'mine.m3u8', edited);
  await page.waitForFunction(() => document.getElementById('playlistNote').textContent);
  assert.deepEqual(await order(page), saved);
  const n = await note(page);
  assert.match(n.text, /2 entries not found/);
  assert.deepEqual(n.missing, ['nowhere/ghost.mp3', 'C:\\Music\\Ночь.flac']);

  // A .pls dropped on the page opens the same way and is not taken as music.
  const pls = '[playlist]\nFile1=library/' + FILES[4] + '\nFile2=' + FILES[0] + '\nNumberOfEntries=2\n';
  await page.evaluate(body => {
    const dt = new DataTransfer();
    dt.items.add(new File([body], 'two.pls'));
    document.body.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
  }, pls);
  await page.waitForFunction(f => lagoon.state().entries[0].name === f, FILES[4]);
  assert.deepEqual((await order(page)).slice(0, 2), [FILES[4], FILES[0]]);
  assert.equal((await order(page)).length, 6, 'nothing was added');
  assert.doesNotMatch(await page.evaluate(() => document.getElementById('fileNote').textContent), /skipped/);
});

test('named playlists are kept in the browser, loaded after a reload and deleted', async t => {
  const { page } = await openAudio(t, { library: Object.fromEntries(FILES.map(f => [f, tone(1)])), autoplay: false });
  await page.evaluate(f => lagoon.dispatch({ type: 'move', id: lagoon.state().entries.find(e => e.name === f).id, to: 0 }), FILES[3]);
  const kept = await order(page);
  await page.click('#keepPlaylist');
  await page.keyboard.type('Evening');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => [...document.querySelectorAll('#keptPlaylists option')].some(o => o.value === 'Evening'));

  await page.reload();
  await page.waitForFunction(() => document.querySelector('#keptPlaylists option'));
  assert.deepEqual(await order(page), FILES, 'a fresh page has its own order');
  await page.click('#loadKept');
  await page.waitForFunction(f => lagoon.state().entries[0].name === f, FILES[3]);
  assert.deepEqual(await order(page), kept);

  await page.click('#deleteKept');
  await page.waitForFunction(() => !document.querySelector('#keptPlaylists option'));
  assert.equal(await page.evaluate(() => document.getElementById('loadKept').hidden), true, 'nothing kept, nothing to load');
});
