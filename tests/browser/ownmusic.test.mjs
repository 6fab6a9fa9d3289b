// Your own music on the page served by the real binary: files, a folder and a drop taken into
// the playlist, sorted and titled from their tags, lazily; the skipped-file note; removing and
// clearing; and how taken entries play, fail and advance. Fixtures are encoded here by lame and
// oggenc, with tags lame writes (ID3v2.3) and tags built here (ID3v2.4).
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openAudio, tone, state, heard, FILES, BROKEN } from './audio-support.mjs';
import { firefoxFault } from './harness.mjs';
import { axeViolations, contrasts } from './readable.mjs';
import { writeWav } from './tones.mjs';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lagoon-own-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

// An ID3v2.4 tag with UTF-8 frames, written here because lame writes only 2.3.
function id3v24(frames) {
  const ss = n => [(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F];
  const body = Buffer.concat(Object.entries(frames).map(([id, text]) => {
    const d = Buffer.concat([Buffer.from([3]), Buffer.from(text, 'utf8')]);
    return Buffer.concat([Buffer.from(id), Buffer.from(ss(d.length)), Buffer.from([0, 0]), d]);
  }));
  return Buffer.concat([Buffer.from('ID3'), Buffer.from([4, 0, 0]), Buffer.from(ss(body.length)), body]);
}

// Writes one fixture at dir/name and returns its path. kind: mp3 (lame, its args as tags),
// mp3v24 (tag-less lame output behind an ID3v2.4 tag), ogg (oggenc, its args as comments),
// m4a (AAC by ffmpeg, whose duration no header that the page reads gives), or bytes.
function make(dir, name, { kind = 'mp3', seconds = 1, hz = 440, args = [], tags = {}, bytes } = {}) {
  fs.mkdirSync(dir, { recursive: true });
  const out = path.join(dir, name), src = writeWav(path.join(scratch, name + '.wav'), seconds, hz, { amplitude: 9000 });
  if (kind === 'bytes') fs.writeFileSync(out, bytes);
  else if (kind === 'ogg') execFileSync('oggenc', ['--quiet', '-q', '0', ...args, '-o', out, src]);
  else if (kind === 'm4a') execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', src, '-c:a', 'aac', out]);
  else {
    execFileSync('lame', ['--quiet', '-b', '32', ...args, src, out]);
    if (kind === 'mp3v24') fs.writeFileSync(out, Buffer.concat([id3v24(tags), fs.readFileSync(out)]));
  }
  return out;
}

const LOOSE = path.join(scratch, 'loose');
const loose = [
  make(LOOSE, 'b-second.mp3', { kind: 'mp3v24', tags: { TIT2: 'Zweite Straße', TPE1: 'Ünder Dub', TRCK: '2' } }),
  make(LOOSE, 'a-third.mp3', { seconds: 4, args: ['--id3v2-only', '--id3v2-utf16', '--tt', 'Tercera Canción', '--ta', 'Señor Bass', '--tn', '3/9'] }),
  make(LOOSE, 'c-first.ogg', { kind: 'ogg', args: ['-t', 'Première', '-a', 'Les Vagues', '-N', '1'] }),
  make(LOOSE, 'd tagless.mp3'),
  make(LOOSE, 'notes.txt', { kind: 'bytes', bytes: 'liner notes\n' }),
  make(LOOSE, 'cover.jpg', { kind: 'bytes', bytes: Buffer.from([0xFF, 0xD8, 0xFF, 0xE0]) }),
];

const entries = page => page.evaluate(() => [...document.querySelectorAll('.playlist li.mine')]
  .map(li => [li.querySelector('.t').textContent, li.dataset.file]));
const tagsRead = page => page.waitForFunction(() => 'tagsRead' in document.body.dataset);
const sixIntact = page => page.evaluate(() => [...document.querySelectorAll('.playlist li:not(.mine)')]
  .map(li => [li.dataset.file, li.querySelector('.rm') === null]));

test('several files: audio entries after the six, sorted by track then name, titled from their tags, the rest counted', async t => {
  const { page } = await openAudio(t, { library: { [FILES[0]]: tone(6) } });
  await page.click('#play');
  await heard(page);
  await page.setInputFiles('#file', loose);
  // The first of the taking in its order (track 1, from the tags read before the start) plays,
  // replacing entry 1; held on a loop, so that nothing advances while the test reads the page.
  await page.waitForFunction(() => document.querySelector('li.on')?.dataset.file === 'c-first.ogg' && audio.src.startsWith('blob:'));
  await page.evaluate(() => { audio.loop = true; });
  const s = await state(page);
  assert.equal(s.current, 7);
  assert.match(s.src, /^blob:/);
  await heard(page);
  assert.equal(await page.textContent('#fileNote'), '2 files skipped: not audio');

  await tagsRead(page);
  await page.waitForFunction(() => document.querySelector('.playlist li.mine').dataset.file === 'c-first.ogg');
  assert.deepEqual(await entries(page), [
    ['▶ Première — Les Vagues', 'c-first.ogg'],
    ['▶ Zweite Straße — Ünder Dub', 'b-second.mp3'],
    ['▶ Tercera Canción — Señor Bass', 'a-third.mp3'],
    ['▶ d tagless', 'd tagless.mp3'],
  ]);
  assert.equal(await page.textContent('#track'), 'c-first.ogg — Première — Les Vagues');
  assert.deepEqual(await sixIntact(page), FILES.map(f => [f, true]));
  // Durations, once the browser has read each file's header.
  // The one that plays first is long enough to be still playing when its title is read.
  await page.waitForFunction(() => [...document.querySelectorAll('li.mine .dur')].map(d => d.textContent).join() === '00:01,00:01,00:04,00:01');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('li.mine')].map(li =>
    [li.querySelector('.entry').tabIndex, li.querySelector('.rm').getAttribute('aria-label')])), Array(4).fill([0, 'Remove']));

  // Taking again appends a second batch after the first; a taking with nothing to skip clears the note.
  await page.setInputFiles('#file', [loose[3]]);
  assert.equal(await page.textContent('#fileNote'), '');
  assert.equal((await entries(page)).length, 5);
  await page.waitForFunction(() => document.querySelector('.playlist li:nth-child(11)').classList.contains('on'));
  assert.equal((await state(page)).current, 11);
  await page.setInputFiles('#file', [loose[4]]);
  assert.equal(await page.textContent('#fileNote'), '1 file skipped: not audio');
});

test('a folder through the folder input: subfolders in path order, each by track number',
  firefoxFault('its driver cannot hand a folder to the folder input (input.setFiles refuses a folder)'), async t => {
  const root = path.join(scratch, 'Collection');
  make(path.join(root, 'Zeta Album'), '01.mp3', { args: ['--id3v2-only', '--tt', 'Zeta One', '--tn', '1'] });
  make(path.join(root, 'Alpha Album', 'Disc 2'), 'track.mp3', { args: ['--id3v2-only', '--tt', 'Alpha Two-One', '--tn', '1'] });
  make(path.join(root, 'Alpha Album'), 'late.mp3', { kind: 'mp3v24', tags: { TIT2: 'Alpha Second', TRCK: '2' } });
  make(path.join(root, 'Alpha Album'), 'zz-early.mp3', { kind: 'mp3v24', tags: { TIT2: 'Alpha First', TRCK: '1' } });
  make(path.join(root, 'Alpha Album'), 'folder.jpg', { kind: 'bytes', bytes: 'jpeg' });
  make(path.join(root, 'Other'), 'plain.m4a', { kind: 'm4a' });
  const { page } = await openAudio(t);
  await page.setInputFiles('#folder', root);
  await tagsRead(page);
  await page.waitForFunction(() => document.querySelector('.playlist li.mine').dataset.file === 'zz-early.mp3');
  assert.deepEqual((await entries(page)).map(e => e[0]), ['▶ Alpha First', '▶ Alpha Second', '▶ Alpha Two-One', '▶ plain', '▶ Zeta One']);
  assert.equal(await page.textContent('#fileNote'), '1 file skipped: not audio');
  // The AAC file's duration comes from the browser itself.
  await page.waitForFunction(() => [...document.querySelectorAll('li.mine .dur')].every(d => d.textContent === '00:01'));
});

// Builds a DataTransfer of the given files in the page and fires a drag at it.
async function drag(page, type, files) {
  await page.evaluate(({ type: kind, files: list }) => {
    const dt = new DataTransfer();
    for (const [name, b64] of list) dt.items.add(new File([Uint8Array.from(atob(b64), c => c.charCodeAt(0))], name));
    document.querySelector('.art').dispatchEvent(new DragEvent(kind, { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, { type, files: files.map(f => [path.basename(f), fs.readFileSync(f).toString('base64')]) });
}

test('a drop anywhere: the overlay while dragging, the files taken on drop, folders walked to the bottom', async t => {
  const { page } = await openAudio(t);
  assert.equal(await page.isVisible('#dropOverlay'), false);
  await drag(page, 'dragenter', [loose[1]]);
  assert.equal(await page.isVisible('#dropOverlay'), true);
  assert.equal(await page.textContent('#dropOverlay'), 'Drop music to add it to the playlist');
  await drag(page, 'dragleave', [loose[1]]);
  assert.equal(await page.isVisible('#dropOverlay'), false);
  await drag(page, 'dragenter', [loose[1]]);
  await drag(page, 'drop', [loose[1], loose[3], loose[4]]);
  assert.equal(await page.isVisible('#dropOverlay'), false);
  await page.waitForFunction(() => document.querySelectorAll('li.mine').length === 2);
  assert.equal(await page.textContent('#fileNote'), '1 file skipped: not audio');
  await heard(page);

  // A dropped folder hands out its entries in pieces, as Chromium's reader does.
  const walked = await page.evaluate(async () => {
    const file = (name, dir) => ({ isFile: true, name, fullPath: dir + '/' + name, file: ok => ok(new File(['x'], name)) });
    const dir = (fullPath, pieces) => ({
      isDirectory: true, fullPath,
      createReader() { let i = 0; return { readEntries: ok => ok(pieces[i++] || []) }; },
    });
    const tree = dir('/Box', [[file('b.mp3', '/Box'), dir('/Box/Inner', [[file('c.mp3', '/Box/Inner')], [dir('/Box/Inner/Deep', [[file('d.mp3', '/Box/Inner/Deep')]])]])],
      [file('a.txt', '/Box')]]);
    const dt = { items: [{ kind: 'file', webkitGetAsEntry: () => tree }] };
    return (await OwnMusic.dropped(dt)).map(p => p.path);
  });
  assert.deepEqual(walked, ['/Box/b.mp3', '/Box/Inner/c.mp3', '/Box/Inner/Deep/d.mp3', '/Box/a.txt']);
});

test('remove and clear: taken entries go with their object URLs, the six stay', async t => {
  const { page } = await openAudio(t, { library: { [FILES[1]]: tone(3) } });
  await page.setInputFiles('#file', loose.slice(0, 4));
  // The taking's first in its order plays, held on a loop so that nothing advances meanwhile.
  await page.waitForFunction(() => document.querySelector('li.on')?.dataset.file === 'c-first.ogg' && !audio.paused);
  await page.evaluate(() => { audio.loop = true; });
  await tagsRead(page);
  await page.waitForFunction(() => document.querySelector('.playlist li.mine').dataset.file === 'c-first.ogg');
  const src = file => page.evaluate(f => [...document.querySelectorAll('li.mine')].find(li => li.dataset.file === f)?.dataset.src, file);
  const readable = url => page.evaluate(u => fetch(u).then(() => true, () => false), url);
  // Only an entry that has played, or the one readied to follow it (b-second), has an object URL.
  assert.equal(await src('a-third.mp3'), undefined);
  const first = await src('c-first.ogg');
  assert.equal(await readable(first), true);

  // Removing an entry that does not play: it goes, nothing else changes.
  await page.click('li.mine:nth-child(8) .rm');
  assert.deepEqual((await entries(page)).map(e => e[1]), ['c-first.ogg', 'a-third.mp3', 'd tagless.mp3']);
  assert.equal((await state(page)).src, first);
  assert.equal(await page.evaluate(() => document.activeElement.closest('li')?.dataset.file), 'a-third.mp3', 'focus moves to the next entry');
  assert.equal(await src('d tagless.mp3'), undefined);

  // Removing the playing entry stops it, revokes its URL and marks the entry after it.
  await page.click('li.mine.on .rm');
  let s = await state(page);
  assert.equal(s.paused, true);
  assert.equal(s.src, '');
  assert.equal(await readable(first), false);
  assert.equal(await page.evaluate(() => document.querySelector('li.on').dataset.file), 'a-third.mp3');

  await page.click('li.mine:nth-child(7)');
  await heard(page);
  const played = await src('a-third.mp3');
  assert.equal(await page.isVisible('#clearMine'), true);
  await page.click('#clearMine');
  assert.deepEqual(await entries(page), []);
  assert.equal(await readable(played), false);
  assert.equal(await page.isVisible('#clearMine'), false);
  assert.deepEqual(await sixIntact(page), FILES.map(f => [f, true]));
  s = await state(page);
  assert.equal(s.current, 1);
  await page.click('.playlist li:nth-child(2)');
  await heard(page);
});

test('a taken entry that failed does not hand over to an entry removed meanwhile', async t => {
  const dir = path.join(scratch, 'gone');
  const files = [make(dir, '1 broken.mp3', { kind: 'bytes', bytes: BROKEN }), make(dir, '2 ok.mp3', { seconds: 0.6 })];
  const { page } = await openAudio(t);
  await page.setInputFiles('#file', files);
  await page.waitForSelector('li.mine.failed');
  await page.click('#clearMine');
  await page.waitForTimeout(2000);  // past the moment the next entry would have started
  const got = await page.evaluate(() => ({ marked: document.querySelectorAll('.playlist li.on').length, paused: audio.paused }));
  assert.deepEqual(got, { marked: 1, paused: true });
});

// Every text the now-playing line shows and every source that starts playing, in order.
function recordLines() {
  window.__lines = [];
  window.__played = [];
  addEventListener('DOMContentLoaded', () => {
    const line = document.getElementById('track');
    new MutationObserver(() => window.__lines.push(line.textContent)).observe(line, { childList: true, characterData: true, subtree: true });
    lagoon.decks.on('playing', () => window.__played.push(document.querySelector('li.on').dataset.file));
  });
}

test('taken entries advance one to the next; one that cannot be played is marked and skipped, with no mirror', async t => {
  const dir = path.join(scratch, 'run');
  const files = [
    make(dir, '1 ok.mp3', { seconds: 0.6, hz: 500 }), make(dir, '2 broken.mp3', { kind: 'bytes', bytes: BROKEN }),
    make(dir, '3 ok.mp3', { seconds: 0.6, hz: 600 }), make(dir, '4 broken.mp3', { kind: 'bytes', bytes: BROKEN }),
  ];
  const { page, mirror } = await openAudio(t, { init: [recordLines] });
  await page.setInputFiles('#file', files);
  await page.waitForFunction(() => document.querySelectorAll('li.mine.failed').length === 2
    && document.getElementById('play').textContent === '▶');
  const got = await page.evaluate(() => ({
    played: window.__played, lines: window.__lines, playing,
    failed: [...document.querySelectorAll('li.mine')].map(li => li.classList.contains('failed')),
    current: document.querySelector('li.on').dataset.file,
  }));
  assert.deepEqual(got.played, ['1 ok.mp3', '3 ok.mp3']);
  assert.deepEqual(got.failed, [false, true, false, true]);
  assert.equal(got.current, '4 broken.mp3');
  assert.equal(got.playing, false);
  assert.deepEqual(got.lines.filter((l, i) => l !== got.lines[i - 1]),
    ['1 ok.mp3', '2 broken.mp3', '2 broken.mp3 — can\'t be played', '3 ok.mp3', '4 broken.mp3', '4 broken.mp3 — can\'t be played']);
  assert.equal(mirror.requests.length, 0);
});

test('with taken entries, one of them failed, axe-core finds nothing and every text reads at AA', async t => {
  const dir = path.join(scratch, 'readable');
  const files = [make(dir, 'a broken.mp3', { kind: 'bytes', bytes: BROKEN }), loose[0], loose[3], loose[4]];
  const { page } = await openAudio(t);
  await page.setInputFiles('#file', files);
  // Held still for the measuring: the list has played to its end, past the failed entry.
  await page.waitForFunction(() => document.querySelector('li.mine.failed') && audio.ended && 'tagsRead' in document.body.dataset
    && document.querySelector('li.on') === document.querySelector('.playlist li:last-child'), null, { timeout: 20000 });
  // As the page's own readability test measures: the photo applied and the whole page in the window.
  await page.waitForFunction(() => document.body.dataset.skin);
  await page.setViewportSize({ width: 1280, height: await page.evaluate(() => document.documentElement.scrollHeight) });
  const wrong = [];
  for (const theme of ['rainbow', 'github-light', 'vintage-radio', 'dracula']) {
    await page.selectOption('#theme', theme);
    for (const r of await contrasts(page)) if (r.ratio < r.need) wrong.push(`${theme}: ${r.what} ${r.ratio.toFixed(2)} < ${r.need}`);
    wrong.push(...(await axeViolations(page)).map(v => `${theme}: ${v}`));
  }
  assert.deepEqual(wrong, []);
});

test('a taken entry in the media controls and the demo line, and from the keyboard: Enter plays it, Enter on its button removes it', async t => {
  const { page } = await openAudio(t, { query: '?demo', library: { [FILES[0]]: tone(4) } });
  await page.waitForSelector('#mp3prog');
  await page.setInputFiles('#file', [loose[1], loose[3]]);
  await tagsRead(page);
  const now = () => page.evaluate(() => {
    const m = navigator.mediaSession.metadata;
    return { title: m.title, artist: m.artist, album: m.album, line: document.getElementById('mp3prog').textContent.replace(/ · .*/, ''),
      current: document.querySelector('li.on').dataset.file };
  });
  await page.waitForFunction(() => navigator.mediaSession.metadata?.title === 'Tercera Canción');
  await page.waitForFunction(() => document.getElementById('mp3prog').textContent.startsWith('▶ PLAYING a-third.mp3 · '));
  assert.deepEqual(await now(), { title: 'Tercera Canción', artist: 'Señor Bass', album: 'Lagoon 07', line: '▶ PLAYING a-third.mp3', current: 'a-third.mp3' });

  await page.focus('li.mine:nth-child(8) .entry');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => navigator.mediaSession.metadata?.title === 'd tagless' && !audio.paused);
  await page.waitForFunction(() => document.getElementById('mp3prog').textContent.startsWith('▶ PLAYING d tagless.mp3 · '));
  assert.deepEqual(await now(), { title: 'd tagless', artist: '', album: 'Lagoon 07', line: '▶ PLAYING d tagless.mp3', current: 'd tagless.mp3' });

  await page.focus('li.mine:nth-child(7) .rm');
  await page.keyboard.press('Enter');
  assert.deepEqual((await entries(page)).map(e => e[1]), ['d tagless.mp3']);
  assert.equal((await state(page)).paused, false, 'the entry that plays goes on playing');
  assert.equal(await page.evaluate(() => document.querySelector('li.on').dataset.file), 'd tagless.mp3');
});
