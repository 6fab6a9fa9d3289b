// The Library view against the real binary serving a made music folder: nested artists and
// albums encoded here by lame, oggenc and flac with tags, an embedded cover and a folder cover
// file, an untagged file and a broken one. The view lists, groups, sorts and searches them, plays
// from the view with the rest queued, shows covers, takes tags from its cache on a reload, keeps
// the queue and position across a reload and a restart, marks a removed file missing, says the
// 403 line, and leaves the page as it was without a library.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openPlayer, startPlayer, launchBrowser } from './harness.mjs';
import { AUTOPLAY, BROKEN } from './audio-support.mjs';
import { axeViolations, contrasts } from './readable.mjs';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lagoon-lib-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

function wav(seconds, hz) {
  const file = path.join(scratch, `tone-${seconds}-${hz}.wav`);
  if (!fs.existsSync(file)) execFileSync('sox', ['-n', '-r', '22050', '-c', '1', '-b', '16', '-e', 'signed-integer', file, 'synth', String(seconds), 'sine', String(hz), 'vol', '0.3']);
  return file;
}
const JPEG = (() => {
  const file = path.join(scratch, 'cover.jpg');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=0xd03030:s=32x32', '-frames:v', '1', file]);
  return file;
})();

// Writes one file of the made folder: kind mp3 (lame, its args as tags), ogg (oggenc), flac, or bytes.
function make(root, rel, { kind = 'mp3', seconds = 1, hz = 440, args = [], bytes } = {}) {
  const out = path.join(root, rel);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  if (kind === 'bytes') fs.writeFileSync(out, bytes);
  else if (kind === 'ogg') execFileSync('oggenc', ['--quiet', '-q', '0', ...args, '-o', out, wav(seconds, hz)]);
  else if (kind === 'flac') execFileSync('flac', ['--silent', '-f', ...args, '-o', out, wav(seconds, hz)]);
  else execFileSync('lame', ['--quiet', '-b', '32', ...args, wav(seconds, hz), out]);
  return out;
}

const FILES = ['Alpha Dub/First Roots/01 Opening.mp3', 'Alpha Dub/First Roots/02 Second Step.mp3', 'Alpha Dub/Later Echoes/echo.ogg',
  'Bravo Sound/Zebra Crossing.flac', 'Broken/not really.mp3', 'loose tune.mp3'];

// The made folder: two artists, three albums, an untagged file at the top and a broken one.
function library(name) {
  const root = path.join(scratch, name);
  make(root, 'Alpha Dub/First Roots/02 Second Step.mp3', { args: ['--tt', 'Second Step', '--ta', 'Alpha Dub', '--tl', 'First Roots', '--tn', '2', '--ty', '1999', '--ti', JPEG] });
  make(root, 'Alpha Dub/First Roots/01 Opening.mp3', { seconds: 12, args: ['--tt', 'Opening', '--ta', 'Alpha Dub', '--tl', 'First Roots', '--tn', '1', '--ty', '1999', '--ti', JPEG] });
  make(root, 'Alpha Dub/Later Echoes/echo.ogg', { kind: 'ogg', args: ['-t', 'Echo Chamber', '-a', 'Alpha Dub', '-l', 'Later Echoes', '-N', '1', '-d', '2004'] });
  fs.copyFileSync(JPEG, path.join(root, 'Alpha Dub/Later Echoes/cover.jpg'));
  make(root, 'Bravo Sound/Zebra Crossing.flac', { kind: 'flac', args: ['-T', 'TITLE=Zebra Crossing', '-T', 'ARTIST=Bravo Sound', '-T', 'ALBUM=Bravo', '-T', 'TRACKNUMBER=3'] });
  make(root, 'loose tune.mp3');
  make(root, 'Broken/not really.mp3', { kind: 'bytes', bytes: BROKEN });
  // Added one after the other, in the order of FILES.
  FILES.forEach((f, i) => fs.utimesSync(path.join(root, f), 1700000000 + i * 60, 1700000000 + i * 60));
  return root;
}
const MUSIC = library('music');
// The player keeps its key in a home of this file's own, not in the one the other tests share.
const HOME = path.join(scratch, 'home');
const ENV = { HOME, XDG_CONFIG_HOME: path.join(HOME, '.config') };

// By artist (album artist, album, disc, track, path): the untitled ones last, by path.
const TITLES = ['Opening', 'Second Step', 'Echo Chamber', 'Zebra Crossing', 'not really', 'loose tune'];

// The rows the view shows, as "kind:text" (tracks by title), top to bottom.
const rows = page => page.$$eval('#libRows li', lis => lis.sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
  .map(li => li.className.replace(/^lib-| on$/g, '') + ':' + li.querySelector('.t').textContent
    + (li.querySelector('.miss') ? ' (missing)' : '')));
const tracksShown = async page => (await rows(page)).filter(r => r.startsWith('track:')).map(r => r.slice(6));
const libQueue = page => page.evaluate(() => lagoon.state().entries.filter(e => e.kind === 'library').map(e => e.title || e.name.replace(/\.[^.]*$/, '')));
const idle = page => page.evaluate(() => lagoon.library.idle());

async function open(t, { music = MUSIC, query = '', ...options } = {}) {
  const opened = await openPlayer(t, { args: ['--music', music], env: ENV, ...options });
  await opened.page.goto(opened.player.address.replace('?demo&', '?') + query);
  await opened.page.waitForSelector('#libRows li');
  await idle(opened.page);
  return opened;
}

test('the view lists every track with its tags, the untagged and broken ones by file name; all tracks by artist first', async t => {
  const { page } = await open(t);
  await page.waitForFunction(n => document.querySelectorAll('#libRows li').length === n, TITLES.length);
  assert.deepEqual(await tracksShown(page), TITLES);
  assert.equal(await page.getAttribute('#libSearch', 'type'), 'search');
  assert.equal(await page.textContent('label[for="libSearch"]'), 'Search library');
  // The six shipped entries are still the playlist.
  assert.equal(await page.locator('.playlist li').count(), 6);
});

test('sorts: title, track number, date added; artists and albums with their tracks in album order', async t => {
  const { page } = await open(t);
  const cases = [
    ['title', ['Echo Chamber', 'loose tune', 'not really', 'Opening', 'Second Step', 'Zebra Crossing']],
    ['track', ['Echo Chamber', 'Opening', 'Second Step', 'Zebra Crossing', 'loose tune', 'not really']],
    ['added', TITLES.slice().reverse()],
    ['artist', TITLES],
  ];
  for (const [sort, want] of cases) {
    await page.selectOption('#libSort', sort);
    assert.deepEqual(await tracksShown(page), want, sort);
  }
  await page.selectOption('#libMode', 'artists');
  assert.deepEqual(await rows(page), [
    'artist:Alpha Dub', 'album:First Roots (1999)', 'track:Opening', 'track:Second Step', 'album:Later Echoes (2004)', 'track:Echo Chamber',
    'artist:Bravo Sound', 'album:Bravo', 'track:Zebra Crossing',
    'artist:Unknown artist', 'album:Unknown album', 'track:not really', 'track:loose tune',
  ]);
});

test('the search narrows as one types, by title, artist, album and path', async t => {
  const { page } = await open(t);
  const seen = [];
  for (const ch of 'echo') {
    await page.type('#libSearch', ch);
    seen.push(await tracksShown(page));
  }
  assert.deepEqual(seen.slice(1), [['Second Step', 'Echo Chamber'], ['Echo Chamber'], ['Echo Chamber']]);
  assert.ok(seen[0].length > 2);
  for (const [q, want] of [['first roots', ['Opening', 'Second Step']], ['broken', ['not really']], ['ECHO', ['Echo Chamber']], ['zzz', []]]) {
    await page.fill('#libSearch', q);
    assert.deepEqual(await tracksShown(page), want, q);
  }
  assert.equal(await page.textContent('#libNote'), 'No track matches “zzz”.');
});

test('a track played from the view starts and the rest of the view follows it; Play on an album or artist queues it in order', async t => {
  const { page } = await open(t, { browserArgs: [AUTOPLAY] });
  await page.fill('#libSearch', 'alpha');
  await page.click('#libRows li:nth-child(2) .libPlay');
  await page.waitForFunction(() => lagoon.state().status === 'playing');
  assert.deepEqual(await libQueue(page), ['Second Step', 'Echo Chamber']);
  assert.match(await page.textContent('#track'), /^02 Second Step\.mp3 — Second Step — Alpha Dub$/);
  assert.equal(await page.evaluate(() => navigator.mediaSession.metadata.title), 'Second Step');
  // Next goes on through the queue.
  await page.click('button[aria-label="Next track"]');
  await page.waitForFunction(() => /Echo Chamber/.test(document.querySelector('#track').textContent));

  await page.fill('#libSearch', '');
  await page.selectOption('#libMode', 'artists');
  await page.click('button[aria-label="Play artist Alpha Dub"]');
  await page.waitForFunction(() => lagoon.state().status === 'playing');
  assert.deepEqual(await libQueue(page), ['Opening', 'Second Step', 'Echo Chamber']);
  await page.click('button[aria-label="Play album Bravo"]');
  assert.deepEqual(await libQueue(page), ['Zebra Crossing']);
  // The broken file fails and is skipped as every failed entry is.
  await page.click('button[aria-label="Play album Unknown album"]');
  await page.waitForFunction(() => /loose tune\.mp3/.test(document.querySelector('#track').textContent), null, { timeout: 10000 });
  assert.equal(await page.evaluate(() => lagoon.state().entries.find(e => e.name === 'not really.mp3').failed), true);
});

test('"Clear my files" clears the files one added and leaves the library\'s entries and the six', async t => {
  const { page } = await open(t);
  await page.click('#libRows li:nth-child(1) .libPlay');
  await page.waitForFunction(n => lagoon.state().entries.filter(e => e.kind === 'library').length === n, TITLES.length);
  assert.equal(await page.isVisible('#clearMine'), false, 'nothing of the user\'s own to clear');
  await page.setInputFiles('#file', [make(scratch, 'taken/one.mp3'), make(scratch, 'taken/two.mp3', { hz: 550 })]);
  await page.waitForFunction(() => lagoon.state().entries.filter(e => e.kind === 'taken').length === 2);
  assert.equal(await page.isVisible('#clearMine'), true);
  await page.click('#clearMine');
  const kinds = await page.evaluate(() => lagoon.state().entries.map(e => e.kind).reduce((n, k) => ({ ...n, [k]: (n[k] || 0) + 1 }), {}));
  assert.deepEqual(kinds, { shipped: 6, library: TITLES.length });
  assert.deepEqual(await libQueue(page), TITLES);
  assert.equal(await page.isVisible('#clearMine'), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'file');
});

test('covers: the embedded picture in the art tile and Media Session, album thumbnails from the tags and the folder file', async t => {
  const { page } = await open(t, { browserArgs: [AUTOPLAY] });
  await page.selectOption('#libMode', 'artists');
  await page.waitForFunction(() => document.querySelectorAll('#libRows img.thumb').length === 2);
  const thumbs = await page.$$eval('#libRows img.thumb', imgs => imgs.map(i => ({ src: i.src.replace(/^.*?(blob:|\/music\/).*/, '$1'), w: i.naturalWidth })));
  assert.deepEqual(thumbs, [{ src: 'blob:', w: 32 }, { src: '/music/', w: 32 }]);
  assert.equal(await page.textContent('.art'), '🌴');
  await page.click('button[aria-label="Play album First Roots"]');
  await page.waitForFunction(() => document.querySelector('.art').classList.contains('cover'));
  assert.equal(await page.textContent('.art'), '');
  await page.waitForFunction(() => navigator.mediaSession.metadata?.artwork[0]?.src.startsWith('blob:'));
  // A track without a cover brings the palm back.
  await page.click('button[aria-label="Play album Bravo"]');
  await page.waitForFunction(() => !document.querySelector('.art').classList.contains('cover') && document.querySelector('.art').textContent === '🌴');
});

test('tags come from the cache on a reload: no range is asked for; a changed file alone is read again', async t => {
  const music = library('cached');
  const { page } = await open(t, { music });
  assert.equal(await page.evaluate(() => lagoon.library.reads()), TITLES.length);
  assert.ok(await page.evaluate(() => lagoon.library.ranges()) >= TITLES.length);
  await page.reload();
  await page.waitForSelector('#libRows li');
  await idle(page);
  assert.deepEqual(await page.evaluate(() => [lagoon.library.reads(), lagoon.library.ranges()]), [0, 0]);
  assert.deepEqual(await tracksShown(page), TITLES);
  // A new mtime: that file is read again, and only that one.
  const f = path.join(music, 'Bravo Sound/Zebra Crossing.flac');
  fs.utimesSync(f, new Date(), new Date(Date.now() + 5000));
  await page.evaluate(() => fetch('/api/library/rescan', { method: 'POST' }));
  await page.waitForFunction(() => fetch('/api/library').then(r => r.json()).then(j => !j.scanning));
  await page.reload();
  await page.waitForSelector('#libRows li');
  await idle(page);
  assert.equal(await page.evaluate(() => lagoon.library.reads()), 1);
});

test('the queue, the current entry and its position come back after a reload and after a restart; taken files are said gone', async t => {
  const player = await startPlayer({ args: ['--music', MUSIC], env: ENV });
  const browser = await launchBrowser({ args: [AUTOPLAY] });
  let restarted = null;
  t.after(async () => { await browser.close(); await player.stop().catch(() => {}); await restarted?.stop(); });
  // One context for all of it: the same storage, as one browser profile has.
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(player.address.replace('?demo&', '?'));
  await page.waitForSelector('#libRows li');
  await page.setInputFiles('#file', [make(scratch, 'taken/mine.mp3')]);
  await page.waitForFunction(() => lagoon.state().entries.some(e => e.kind === 'taken'));
  await page.click('#libRows li:nth-child(1) .libPlay'); // Opening, 12 s, and the rest after it
  await page.waitForFunction(() => lagoon.state().status === 'playing' && audio.currentTime > 0 && /Opening/.test(audio.src + document.querySelector('#track').textContent));
  await page.evaluate(() => { audio.currentTime = 7; });
  await page.waitForFunction(() => audio.currentTime >= 7);
  await page.evaluate(() => lagoon.dispatch({ type: 'pause' }));
  await page.waitForFunction(() => audio.paused);
  const want = await libQueue(page);
  assert.deepEqual(want, TITLES);

  const check = async p => {
    await p.waitForSelector('#libRows li');
    await p.waitForFunction(() => lagoon.state().entries.some(e => e.kind === 'library'));
    assert.deepEqual(await libQueue(p), want);
    const now = await p.evaluate(() => { const s = lagoon.state(); return { current: s.entries.find(e => e.id === s.current)?.title, taken: s.entries.filter(e => e.kind === 'taken').length }; });
    assert.deepEqual(now, { current: 'Opening', taken: 0 });
    assert.equal(await p.textContent('#libNote'), '1 file you added is no longer available');
    // A press goes on where it stood.
    await p.click('#play');
    await p.waitForFunction(() => !audio.paused && audio.currentTime >= 7, null, { timeout: 5000 });
  };
  await page.waitForTimeout(300);
  await page.reload();
  await check(page);
  await page.evaluate(() => { audio.currentTime = 7; lagoon.dispatch({ type: 'pause' }); });
  await page.waitForFunction(() => audio.paused);

  // A restart on the same address: demo mode readies the remembered entry at its position and plays it.
  await page.close();
  await player.stop();
  restarted = await startPlayer({ args: ['--music', MUSIC, '--port', String(player.port)], env: ENV });
  const again = await context.newPage();
  // Where the page first puts the element.
  await again.addInitScript(() => {
    const d = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'currentTime');
    Object.defineProperty(HTMLMediaElement.prototype, 'currentTime', { ...d, set(v) { window.firstAt ??= v; d.set.call(this, v); } });
  });
  await again.goto(restarted.address);
  await again.waitForFunction(() => document.querySelector('#mp3prog')?.textContent.includes('PLAYING 01 Opening.mp3'), null, { timeout: 8000 })
    .catch(async e => { throw new Error(e.message + ' ' + (await again.evaluate(() => document.querySelector('#mp3prog')?.textContent + ' ' + JSON.stringify(localStorage)))); });
  // It began where it stood.
  await again.waitForFunction(() => window.firstAt !== undefined && !audio.paused, null, { timeout: 8000 });
  assert.ok(Math.abs(await again.evaluate(() => window.firstAt) - 7) < 0.5);
});

test('a file removed since the scan is marked missing; a library of none says so', async t => {
  const music = library('removed');
  const { player, page } = await open(t, { music, query: '&nothing' });
  void player;
  fs.rmSync(path.join(music, 'Bravo Sound/Zebra Crossing.flac'));
  await page.evaluate(() => indexedDB.deleteDatabase('lagoon-tags'));
  await page.reload();
  await page.waitForSelector('#libRows li .miss');
  assert.ok((await rows(page)).includes('track:Zebra Crossing.flac (missing)') || (await rows(page)).includes('track:Zebra Crossing (missing)'));

  const empty = path.join(scratch, 'empty');
  fs.mkdirSync(empty);
  const other = await openPlayer(t, { args: ['--music', empty], env: ENV });
  await other.page.goto(other.player.address.replace('?demo&', '?'));
  await other.page.waitForFunction(() => document.querySelector('#libNote')?.textContent === 'Your library has no tracks yet.');
});

test('opened without the key the page says where to look; with --no-music it is the page of before', async t => {
  const { player, page } = await openPlayer(t, { args: ['--music', MUSIC], env: ENV });
  await page.goto(player.origin + '/');
  await page.waitForFunction(() => document.querySelector('#libNote'));
  assert.equal(await page.textContent('#libNote'), 'Open the address the player printed to see your library.');
  assert.equal(await page.locator('#library').count(), 0);

  const none = await openPlayer(t, { args: ['--no-music'], env: ENV });
  await none.page.goto(none.player.address.replace('?demo&', '?'));
  await none.page.waitForFunction(() => lagoon.library.state() !== 'loading');
  assert.equal(await none.page.evaluate(() => lagoon.library.state()), 'none');
  assert.equal(await none.page.locator('#library, #libNote').count(), 0);
  assert.equal(await none.page.locator('.playlist li').count(), 6);
  assert.equal(await none.page.evaluate(() => Object.keys(localStorage).filter(k => k.startsWith('lagoon-queue:')).length), 0);
});

test('the view reads at AA and axe-core finds nothing, in every theme with and without the skin, at 1366 and 320 px', async t => {
  const { page } = await open(t, { viewport: { width: 1366, height: 900 } });
  await page.waitForFunction(() => document.body.dataset.skin);
  await page.selectOption('#libMode', 'artists');
  await page.waitForFunction(() => document.querySelectorAll('#libRows img.thumb').length === 2);
  const { THEMES } = await import('./themes-table.mjs');
  const wrong = [];
  for (const width of [1366, 320]) {
    await page.setViewportSize({ width, height: 900 });
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), `no sideways scroll at ${width}`);
    for (const skin of ['with', 'without']) {
      await page.evaluate(on => { document.getElementById('mp3-skin-css').disabled = !on; }, skin === 'with');
      for (const theme of width === 1366 ? THEMES : ['rainbow', 'github-light']) {
        await page.selectOption('#theme', theme);
        await page.locator('#library').scrollIntoViewIfNeeded();
        for (const r of await contrasts(page, { scope: '#library' })) if (r.ratio < r.need) wrong.push(`${width} ${skin} ${theme}: ${r.what} ${r.ratio.toFixed(2)} < ${r.need}`);
      }
    }
  }
  wrong.push(...(await axeViolations(page)));
  assert.deepEqual(wrong, []);
});
