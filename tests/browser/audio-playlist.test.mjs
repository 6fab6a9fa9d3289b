// The playlist on the page served by the real binary: auto-advance, the one switch to the
// mirror (a real HTTPS stand-in under the mirror's host name), picked files and the
// start of playback that the browser turns down.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { FIREFOX } from './harness.mjs';
import path from 'node:path';
import {
  openAudio, tone, state, heard, level, localSrc, mirrorSrc, fixtureFile,
  FILES, BROKEN,
} from './audio-support.mjs';

const entry = i => `.playlist li:nth-child(${i})`;

// Every source that starts playing, with its rate at that moment, in window.__played: the
// events of whichever element plays now (the page hands over between two).
function recordPlays() {
  window.__played = [];
  addEventListener('DOMContentLoaded', () => {
    lagoon.decks.on('playing', () => window.__played.push([audio.src, audio.playbackRate]));
  });
}

// Firefox's element, started again at its end, fires playing before its seek back to the start
// and again after it; Chromium's once, after the seek.
const PLAYING_EVENTS_OF_A_REPLAY = FIREFOX ? 2 : 1;

test('auto-advance runs through the six entries at the chosen speed and stops after entry 6, offering to play it again', async t => {
  const library = Object.fromEntries(FILES.map((f, i) => [f, tone(i === 5 ? 3 : 1, 300 + 50 * i)]));
  const { page, player } = await openAudio(t, { library, init: [recordPlays] });
  await page.fill('#speed', '2');
  await page.click('#play');
  await page.waitForFunction(() => audio.ended && document.querySelector('.playlist li:nth-child(6)').classList.contains('on'));
  const played = await page.evaluate(() => window.__played);
  assert.deepEqual(played, FILES.map((f, i) => [localSrc(player, i + 1), 2]));
  let s = await state(page);
  assert.equal(s.playing, false, 'nothing plays after the last entry');
  assert.equal(s.button, '▶');
  assert.equal(s.src, localSrc(player, 6));

  // Not playing: the visualizer shows its idle pattern, every bar painted at its foot.
  await page.waitForFunction(() => {
    const c = document.getElementById('viz'), g = c.getContext('2d');
    const foot = g.getImageData(0, c.height - 1, c.width, 1).data;
    for (let bar = 0; bar < 64; bar++) if (!foot[4 * Math.floor(bar * c.width / 64 + c.width / 128) + 3]) return false;
    return true;
  });
  await page.click('#play');
  await heard(page);
  s = await state(page);
  assert.equal(s.src, localSrc(player, 6));
  assert.ok(s.time < 2.5, `entry 6 again from its start, at ${s.time}`);
  assert.equal(played.length + PLAYING_EVENTS_OF_A_REPLAY, (await page.evaluate(() => window.__played)).length);
});

test('a track that no folder holds comes from the mirror through the server\'s redirect', async t => {
  const { page, mirror } = await openAudio(t, { mirror: { [FILES[1]]: tone(3) } });
  await page.click(entry(2));
  await heard(page);
  const s = await state(page);
  assert.equal(s.fb, null, 'no switch by the page: the redirect found the copy');
  assert.equal(mirror.hits('/library/' + FILES[1]), 1);
  assert.ok(mirror.requests[0].headers.origin, 'requested in cross-origin mode');
});

test('a local track that fails is switched once to the mirror copy, which plays', async t => {
  const { page, mirror } = await openAudio(t, {
    library: { [FILES[1]]: BROKEN }, mirror: { [FILES[1]]: tone(3), [FILES[0]]: tone(3) },
  });
  await page.click(entry(2));
  await heard(page);
  const s = await state(page);
  assert.equal(s.src, mirrorSrc(2));
  assert.equal(s.fb, '1');
  assert.equal(s.current, 2);
  assert.equal(s.now, FILES[1] + ' — Dub Plate Special — King Echo');
  assert.equal(mirror.hits('/library/' + FILES[1]), 1);
  assert.ok(await level(page) > 0, 'the mirror copy is readable through the graph');
  // The next entry starts with the flag cleared and from the local server.
  await page.fill('#speed', '1.5');
  await page.click(entry(1));
  await heard(page);
  const next = await state(page);
  assert.equal(next.fb, null);
  assert.equal(next.rate, 1.5);
});

test('a track that fails everywhere is tried at the mirror once per play and says it can\'t be played', async t => {
  const { page, mirror } = await openAudio(t);
  const file = '/library/' + FILES[2];
  const failed = FILES[2] + ' — Palm Tree Radio — The Skylarks — can\'t be played';
  // Played by a click on the entry, then again by the play button, which tries it from the start.
  for (const [plays, press] of [[1, entry(3)], [2, '#play']]) {
    await page.click(press);
    // The server redirects to the mirror (404), then the page asks the mirror itself (404).
    await page.waitForFunction(text => audio.dataset.fb === '1' && audio.error && audio.src.startsWith('https:')
      && document.getElementById('track').textContent === text, failed);
    await page.evaluate(() => new Promise(r => setTimeout(r, 300)));
    assert.equal(mirror.hits(file), 2 * plays, `play ${plays}`);
    const s = await state(page);
    assert.equal(s.playing, false);
    assert.equal(s.button, '▶');
    assert.equal(s.current, 3);
    assert.equal(s.now, failed);
  }
});

test('a source replaced while it starts changes nothing in the playing state', async t => {
  const { page, player } = await openAudio(t, { library: { [FILES[0]]: tone(3), [FILES[3]]: tone(3) } });
  await page.evaluate(() => { playTrack(document.querySelector('.playlist li')); playTrack(document.querySelectorAll('.playlist li')[3]); });
  await heard(page);
  const s = await state(page);
  assert.equal(s.playing, true);
  assert.equal(s.button, '⏸');
  assert.equal(s.src, localSrc(player, 4));
});

test('a file picked while a track plays joins the playlist and plays at once, and so does one picked while paused', async t => {
  const picked = fixtureFile('my own song.mp3', tone(1.5, 660));
  const { page } = await openAudio(t, { library: { [FILES[0]]: tone(4), [FILES[1]]: tone(3) } });
  await page.click('#play');
  await heard(page);
  await page.setInputFiles('#file', picked);
  // It starts once its tags are read, within 0.3 s.
  await page.waitForFunction(() => audio.src.startsWith('blob:'));
  await heard(page);
  let s = await state(page);
  assert.equal(s.button, '⏸');
  assert.equal(s.playing, true);
  assert.equal(s.paused, false);
  assert.match(s.src, /^blob:/);
  assert.equal(s.now, 'my own song.mp3');
  assert.equal(s.current, 7, 'the file is the entry after the six, and the current one');
  assert.equal(await page.evaluate(() => document.querySelector('.playlist li.on').dataset.src), s.src);

  // Picked again while paused: it starts, at the slider's rate, as the next entry; at its end,
  // the last of the list, nothing follows.
  await page.click('#play');
  // The button follows the element's pause event.
  await page.waitForFunction(() => document.getElementById('play').textContent === '▶' && audio.paused);
  await page.fill('#speed', '1.25');
  await page.setInputFiles('#file', picked);
  await page.waitForFunction(() => document.querySelector('.playlist li:nth-child(8)')?.classList.contains('on'));
  await heard(page);
  s = await state(page);
  assert.equal(s.button, '⏸');
  assert.match(s.src, /^blob:/);
  assert.equal(s.rate, 1.25);
  assert.equal(s.current, 8);
  await page.waitForFunction(() => audio.ended && document.getElementById('play').textContent === '▶');
  assert.equal((await state(page)).current, 8);
});

test('a picked file that fails is not swapped for the mirror copy of the current entry', async t => {
  const broken = fixtureFile('broken.mp3', BROKEN);
  const { page, mirror } = await openAudio(t, { library: { [FILES[0]]: tone(4) }, mirror: { [FILES[0]]: tone(4) } });
  await page.click('#play');
  await heard(page);
  await page.click('#play');
  await page.setInputFiles('#file', broken);
  await page.waitForFunction(() => audio.error);
  await page.evaluate(() => new Promise(r => setTimeout(r, 300)));
  let s = await state(page);
  assert.match(s.src, /^blob:/);
  assert.equal(s.fb, null);
  assert.equal(s.button, '▶');
  assert.equal(s.now, 'broken.mp3 — can\'t be played');
  // The next press tries the file again, which fails the same way.
  await page.click('#play');
  await page.waitForFunction(() => audio.error && document.getElementById('play').textContent === '▶');
  s = await state(page);
  assert.equal(s.now, 'broken.mp3 — can\'t be played');
  // The next entry is readied meanwhile, and asked of the mirror; the current one's copy is not.
  assert.equal(mirror.hits('/library/' + FILES[0]), 0);
});

test('a page opened from a file asks for tracks without cross-origin mode and falls back to the mirror', async t => {
  const { page, player, mirror } = await openAudio(t, { mirror: { [FILES[0]]: tone(3) }, open: false });
  const html = await (await fetch(player.origin + '/')).text();
  const dir = path.join(player.dir, 'site', 'player');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'index.html'), html);
  await page.goto('file://' + path.join(dir, 'index.html'));
  await page.click('#play');
  await page.waitForFunction(() => audio.currentTime > 0.2);
  const s = await state(page);
  assert.equal(s.src, mirrorSrc(1));
  assert.equal(s.fb, '1');
  assert.equal(await page.evaluate(() => audio.hasAttribute('crossorigin')), false);
  assert.equal(mirror.hits('/library/' + FILES[0]), 1);
  assert.equal(mirror.requests[0].headers.origin, undefined, 'no cross-origin request');
});
