// Demo mode on the page served by the real binary: entry 1 starts by itself after 400 ms,
// loops, and the progress line counts its time.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openAudio, tone, state, heard, localSrc, FILES } from './audio-support.mjs';

const STYLE = 'font:600 15px system-ui;margin:6px 0;color:var(--ok,#3fb950)';
const PAUSED = '⏸ PAUSED island-morning-kaya-roots.mp3 · ';
const progress = page => page.evaluate(() => {
  const p = document.getElementById('mp3prog');
  return p && { text: p.textContent, style: p.getAttribute('style'), after: p.previousElementSibling.id, tag: p.tagName };
});

// Records the delay of every timer the page sets, and what the page looked like when its
// scripts had run.
function recordStart() {
  window.__delays = [];
  const later = window.setTimeout;
  window.setTimeout = (fn, ms, ...rest) => { window.__delays.push(ms); return later(fn, ms, ...rest); };
  addEventListener('DOMContentLoaded', () => {
    window.__atLoad = { playing, src: audio.src, line: !!document.getElementById('mp3prog') };
  });
}

test('demo: entry 1 starts after 400 ms and its progress line counts the time of the track', async t => {
  // Served from the mirror, which answers byte ranges, so the test can seek.
  const { page, player } = await openAudio(t, { mirror: { [FILES[0]]: tone(200) }, query: '?demo&theme=nord', init: [recordStart] });
  assert.deepEqual(await page.evaluate(() => window.__atLoad), { playing: false, src: '', line: false });
  await page.waitForFunction(() => document.getElementById('mp3prog'));
  assert.ok((await page.evaluate(() => window.__delays)).includes(400));
  await heard(page);
  const s = await state(page);
  assert.equal(s.current, 1);
  assert.equal(s.loop, true);
  assert.equal(s.playing, true);
  assert.equal(s.button, '⏸');
  assert.equal(s.src, localSrc(player, 1), 'asked of the server, which redirects');
  const p = await progress(page);
  assert.deepEqual({ ...p, text: undefined }, { text: undefined, style: STYLE, after: 'track', tag: 'DIV' });
  assert.match(p.text, /^▶ PLAYING island-morning-kaya-roots\.mp3 · 00:0\d \/ 03:20$/);

  await page.evaluate(() => { audio.pause(); audio.currentTime = 65.9; });
  await page.waitForFunction(text => document.getElementById('mp3prog').textContent === text, PAUSED + '01:05 / 03:20');
  await page.evaluate(() => { audio.currentTime = 199.99; });
  await page.waitForFunction(text => document.getElementById('mp3prog').textContent === text, PAUSED + '03:19 / 03:20');
});

test('demo: entry 1 repeats until another entry is played, then auto-advance works again', async t => {
  const { page, player } = await openAudio(t, {
    library: { [FILES[0]]: tone(1), [FILES[1]]: tone(1.2), [FILES[2]]: tone(2) }, query: '?demo',
    init: [() => addEventListener('DOMContentLoaded', () => {
      window.__wraps = 0; window.__ended = 0;
      let last = 0;
      audio.addEventListener('timeupdate', () => { if (audio.currentTime < last) window.__wraps++; last = audio.currentTime; });
      audio.addEventListener('ended', () => window.__ended++);
    })],
  });
  await page.waitForFunction(() => window.__wraps >= 2);
  let s = await state(page);
  assert.equal(s.current, 1);
  assert.equal(s.src, localSrc(player, 1));
  assert.equal(await page.evaluate(() => window.__ended), 0);

  await page.click('.playlist li:nth-child(2)');
  assert.equal((await state(page)).loop, false);
  await page.waitForFunction(() => document.querySelector('.playlist li:nth-child(3)').classList.contains('on'));
  await heard(page);
  s = await state(page);
  assert.equal(s.src, localSrc(player, 3));
  assert.equal(s.loop, false);
  // The line names the file that plays and shows its times (2 s).
  await page.waitForFunction(line => document.getElementById('mp3prog').textContent.startsWith(line) &&
    document.getElementById('mp3prog').textContent.endsWith(' / 00:02'), '▶ PLAYING ' + FILES[2] + ' · ');
});

test('demo: an entry clicked before the 400 ms timer fires is replaced by entry 1', async t => {
  // The demo timer is held back until the test lets it run.
  const hold = () => {
    const later = window.setTimeout;
    window.setTimeout = (fn, ms, ...rest) => {
      if (ms !== 400) return later(fn, ms, ...rest);
      window.__release = () => fn(...rest);
      return 0;
    };
  };
  const { page, player } = await openAudio(t, { library: { [FILES[0]]: tone(3), [FILES[3]]: tone(3) }, query: '?demo', init: [hold] });
  await page.click('.playlist li:nth-child(4)');
  let s = await state(page);
  assert.equal(s.current, 4);
  assert.equal(await progress(page), null);
  await page.evaluate(() => window.__release());
  await heard(page);
  s = await state(page);
  assert.equal(s.current, 1);
  assert.equal(s.src, localSrc(player, 1));
  assert.equal(s.loop, true);
  assert.equal((await progress(page)).style, STYLE);
});

test('demo: a track that cannot be played shows no duration and the paused state', async t => {
  const { page, mirror } = await openAudio(t, { query: '?demo' });
  await page.waitForFunction(() => audio.dataset.fb === '1' && audio.error);
  await page.waitForFunction(text => document.getElementById('mp3prog').textContent === text, PAUSED + '00:00 / 00:00');
  assert.equal(mirror.hits('/library/' + FILES[0]), 2);
  const s = await state(page);
  assert.equal(s.playing, false);
  assert.equal(s.now, FILES[0] + ' — Island Morning — Kaya Roots — can\'t be played');
});

test('the progress line\'s time format', async t => {
  const { page } = await openAudio(t);
  const cases = [[0, '00:00'], [0.99, '00:00'], [9.5, '00:09'], [65.9, '01:05'], [200, '03:20'],
    [599.999, '09:59'], [3600, '60:00'], [6001, '100:01'], [NaN, '00:00'], [Infinity, '00:00']];
  for (const [s, shown] of cases) assert.equal(await page.evaluate(sec => clock(sec), s), shown, `clock(${s})`);
});

test('without demo nothing starts by itself', async t => {
  const { page } = await openAudio(t, { library: { [FILES[0]]: tone(3) }, init: [recordStart] });
  await page.waitForFunction(() => document.readyState === 'complete');
  assert.ok(!(await page.evaluate(() => window.__delays)).includes(400));
  const s = await state(page);
  assert.equal(s.playing, false);
  assert.equal(s.src, '');
  assert.equal(await progress(page), null);
});
