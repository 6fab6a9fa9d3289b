// The Library view over a large made library, in headless Chromium on the built binary:
//   node bench/library-page.mjs [TRACKS]    (default 20000; LAGOON_BIN names the binary)
// Makes TRACKS small tagged MP3s (one lame encoding behind ID3v2.3 tags written here), 10 to an
// album, 10 albums to an artist, serves them with --music and prints:
//   first-screen <ms>   the page's navigation start to the first rows of the view in the document
//   tags-all <ms>       navigation start to every track's tags read (first load, empty cache)
//   start-longtask-max <ms>
//                       the longest task (over 50 ms) of the page before its first screen
//   tags-longtask-max <ms>, tags-longtasks <n>
//                       long tasks (over 50 ms) of the page after its first screen, while the tags were read
//   key-median <ms>, key-max <ms>
//                       a keystroke in the search field to the next frame after the view changed
//   scroll-longtask-max <ms>, scroll-longtasks <n>, scroll-frame-p99 <ms>
//                       scrolling the whole list in steps, one per frame: long tasks, frame gaps
//   cached-first-screen <ms>, cached-tags-all <ms>, cached-reads <n>, cached-ranges <n>
//                       the same page reloaded: from the cache, nothing read again
//   heap <MiB>          the JS heap after a collection, with the library shown and its tags known
//   queued-tags-longtask-max <ms>, queued-tags-longtasks <n>, queued-tags-all <ms>
//                       the first load again (cache emptied) with every track queued in the playlist
//                       at its first screen: long tasks while the tags were read
//   playlist-items <n>, playlist-scroll-longtask-max <ms>, playlist-scroll-frame-p99 <ms>
//                       that playlist: the items drawn, scrolling it through in steps, one per frame
//   load <1 min> <5 min> at the start and the end: the machine is shared
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startPlayer, launchBrowser } from '../tests/browser/harness.mjs';
import { mp3Bytes } from '../tests/browser/tones.mjs';
import { bomLE, f23, tag } from '../tests/web/tags-support.mjs';

const COUNT = Number(process.argv[2] || 20000);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lagoon-bench-lib-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

// One second of a tone, encoded once; each track is it behind ID3v2.3 tags of UTF-16 text.
const mp3 = mp3Bytes(1, 440, { amplitude: 9830 });
const frame = (id, text) => f23(id, bomLE(text));
const root = path.join(dir, 'Music');
for (let i = 0; i < COUNT; i++) {
  const artist = `Artist ${Math.floor(i / 100)}`, album = `Album ${Math.floor(i / 10)}`, track = (i % 10) + 1;
  const folder = path.join(root, artist, album);
  if (track === 1) fs.mkdirSync(folder, { recursive: true });
  const body = Buffer.concat([frame('TIT2', `Song ${i} Dub`), frame('TPE1', artist), frame('TALB', album), frame('TRCK', String(track)), Buffer.alloc(128)]);
  fs.writeFileSync(path.join(folder, `${String(track).padStart(2, '0')} song.mp3`), Buffer.concat([tag(3, 0, body), mp3]));
}

const player = await startPlayer({ args: ['--music', root] });
const browser = await launchBrowser({ args: ['--js-flags=--expose-gc', '--enable-precise-memory-info'] });
const page = await browser.newPage({ viewport: { width: 1366, height: 900 } });
const out = {};
const say = (k, v) => { out[k] = v; console.log(k.padEnd(28), typeof v === 'number' ? Math.round(v * 10) / 10 : v); };
say('load', os.loadavg().slice(0, 2).map(v => v.toFixed(1)).join(' '));

// Before any script of the page: the time the first rows appear, and every long task.
await page.addInitScript(() => {
  window.benchLong = [];
  new PerformanceObserver(l => { for (const e of l.getEntries()) window.benchLong.push({ at: e.startTime, ms: e.duration }); }).observe({ type: 'longtask', buffered: true });
  new MutationObserver((_, o) => {
    if (document.querySelector('#libRows li')) { window.benchFirst = performance.now(); o.disconnect(); }
  }).observe(document, { childList: true, subtree: true });
});

// Every tag read and applied: waited for by polling, as a loaded machine may take minutes.
async function tagsDone() {
  await page.evaluate(() => { window.benchIdle = 0; lagoon.library.idle().then(() => { window.benchIdle = performance.now(); }); });
  for (;;) {
    const at = await page.evaluate(() => window.benchIdle);
    if (at) return at;
    await new Promise(r => setTimeout(r, 500));
  }
}

async function load(prefix) {
  await page.goto(player.address.replace('?demo&', '?'));
  await page.waitForFunction(() => window.benchFirst, null, { timeout: 60000 });
  say(prefix + 'first-screen', await page.evaluate(() => window.benchFirst));
  say(prefix + 'tags-all', await tagsDone());
}

await load('');
const long = await page.evaluate(() => window.benchLong.filter(e => e.at + e.ms > window.benchFirst));
say('start-longtask-max', await page.evaluate(() => Math.max(0, ...window.benchLong.filter(e => e.at + e.ms <= window.benchFirst).map(e => e.ms))));
say('tags-longtask-max', Math.max(0, ...long.map(e => e.ms)));
say('tags-longtasks', long.length);

// Keystrokes: each one's input event to the frame after it.
const keys = await page.evaluate(async () => {
  const input = document.getElementById('libSearch'), times = [];
  for (const q of ['s', 'so', 'son', 'song', 'song 1', 'song 12', 'song 123', 'song 12', 'song 1', 'song', 'a', 'ar', 'artist 7', 'album 19', '']) {
    const t0 = performance.now();
    input.value = q;
    input.dispatchEvent(new Event('input'));
    await new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
    times.push(performance.now() - t0);
  }
  return times;
});
keys.sort((a, b) => a - b);
say('key-median', keys[keys.length >> 1]);
say('key-max', keys[keys.length - 1]);

// Scrolls a list from top to bottom, `by` of its heights per frame: the long tasks meanwhile, the
// 99th percentile of the frame gaps and the items the list holds at the end.
const scrollThrough = (selector, step) => page.evaluate(async ({ sel, by }) => {
  const box = document.querySelector(sel), gaps = [];
  const from = window.benchLong.length;
  let last = performance.now();
  for (let y = 0; y < box.scrollHeight; y += box.clientHeight * by) {
    box.scrollTop = y;
    await new Promise(r => requestAnimationFrame(r));
    const now = performance.now();
    gaps.push(now - last);
    last = now;
  }
  await new Promise(r => setTimeout(r, 200));
  gaps.sort((a, b) => a - b);
  const tasks = window.benchLong.slice(from);
  return { max: Math.max(0, ...tasks.map(e => e.ms)), n: tasks.length, p99: gaps[Math.floor(gaps.length * 0.99)], items: box.querySelectorAll('li').length };
}, { sel: selector, by: step });

// Scrolling the whole library: half a screen per frame.
const scroll = await scrollThrough('.libBox', 0.5);
say('scroll-longtask-max', scroll.max);
say('scroll-longtasks', scroll.n);
say('scroll-frame-p99', scroll.p99);

await load('cached-');
say('cached-reads', await page.evaluate(() => lagoon.library.reads()));
say('cached-ranges', await page.evaluate(() => lagoon.library.ranges()));
say('heap', await page.evaluate(() => { window.gc?.(); return performance.memory.usedJSHeapSize / 2 ** 20; }));
say('rows', await page.evaluate(() => lagoon.library.rows()));

// Every track queued at the first screen of a first load: the playlist holds them all while the
// tags are read.
await page.evaluate(() => new Promise(r => { const q = indexedDB.deleteDatabase('lagoon-tags'); q.onsuccess = q.onerror = q.onblocked = r; }));
await page.goto(player.address.replace('?demo&', '?'));
await page.waitForFunction(() => window.benchFirst && document.querySelector('#libRows .libPlay'), null, { timeout: 60000 });
await page.evaluate(() => { window.benchQueued = performance.now(); document.querySelector('#libRows .libPlay').click(); });
say('queued-tags-all', await tagsDone());
const queued = await page.evaluate(() => window.benchLong.filter(e => e.at + e.ms > window.benchQueued));
say('queued-tags-longtask-max', Math.max(0, ...queued.map(e => e.ms)));
say('queued-tags-longtasks', queued.length);
say('queued', await page.evaluate(() => lagoon.state().entries.length));
say('playlist-items', await page.evaluate(() => document.querySelectorAll('.playlist li').length));
const scrollList = await scrollThrough('.playlist', 4);
say('playlist-scroll-longtask-max', scrollList.max);
say('playlist-scroll-frame-p99', scrollList.p99);
say('playlist-items-scrolled', scrollList.items);
say('load', os.loadavg().slice(0, 2).map(v => v.toFixed(1)).join(' '));

await browser.close();
await player.stop();
