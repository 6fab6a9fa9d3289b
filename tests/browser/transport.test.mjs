// The transport on the page served by the real binary, with real sound: the play button and
// the demo progress line follow the audio element, the skip buttons, the Media Session and
// the keyboard.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  openAudio, tone, state, heard, localSrc, fixtureFile, recordActions, FILES, BROKEN, MIRROR_ORIGIN,
} from './audio-support.mjs';

const entry = i => `.playlist li:nth-child(${i})`;
const long = () => Object.fromEntries(FILES.map((f, i) => [f, tone(8, 300 + 40 * i)]));
// Written once: a taken file rewritten on disk can no longer be read through its old File.
let songFile;
const song = () => (songFile ||= fixtureFile('my song.mp3', tone(8, 700)));

// Resolves once audio plays a source matching `src` (a string, or 'blob:' for a picked file)
// and has sounded.
async function playsFrom(page, src) {
  await page.waitForFunction(want => (want === 'blob:' ? audio.src.startsWith(want) : audio.src === want)
    && !audio.paused && audio.currentTime > 0.2, src);
  await heard(page, await page.evaluate(() => audio.currentTime));
}

// What the transport shows: the button's glyph and name, the flag, the progress line.
const shown = page => page.evaluate(() => ({
  button: document.getElementById('play').textContent,
  label: document.getElementById('play').getAttribute('aria-label'),
  playing,
  line: document.getElementById('mp3prog')?.textContent.replace(/ · .*/, ''),
}));

test('the play button and the demo line follow the audio element, whatever pauses or ends it', async t => {
  const library = { ...long(), [FILES[2]]: BROKEN, [FILES[5]]: tone(1.5) };
  const { page, player } = await openAudio(t, { library, query: '?demo' });
  const PLAYS = { button: '⏸', label: 'Pause', playing: true };
  const PAUSED = { button: '▶', label: 'Play', playing: false };
  const cases = [
    ['demo mode starts entry 1', () => playsFrom(page, localSrc(player, 1)),
      { ...PLAYS, line: '▶ PLAYING ' + FILES[0] }],
    ['a pause from outside', () => page.evaluate(() => audio.pause()),
      { ...PAUSED, line: '⏸ PAUSED ' + FILES[0] }],
    ['a play from outside', () => page.evaluate(() => { audio.play(); }),
      { ...PLAYS, line: '▶ PLAYING ' + FILES[0] }],
    ['a file taken while playing', async () => { await page.setInputFiles('#file', song()); await playsFrom(page, 'blob:'); },
      { ...PLAYS, line: '▶ PLAYING my song.mp3' }],
    ['the play button', () => page.click('#play'),
      { ...PAUSED, line: '⏸ PAUSED my song.mp3' }],
    ['entry 6 played to its end: the taken file after it follows', async () => {
      // Demo mode repeats one entry; with repeat off the list goes on.
      await page.click('#repeat');
      await page.click(entry(6));
      await page.waitForFunction(() => audio.src.startsWith('blob:') && !audio.paused);
    }, { ...PLAYS, line: '▶ PLAYING my song.mp3' }],
    ['the last entry played to its end', async () => {
      await page.evaluate(() => { audio.currentTime = audio.duration - 0.3; });
      await page.waitForFunction(() => audio.ended);
    }, { ...PAUSED, line: '⏸ PAUSED my song.mp3' }],
    ['entry 3, which fails here and at the mirror', async () => {
      await page.click(entry(3));
      await page.waitForFunction(() => audio.error && audio.dataset.fb === '1');
    }, { ...PAUSED, line: '⏸ PAUSED ' + FILES[2] }],
  ];
  for (const [name, act, want] of cases) {
    await act();
    // The line is rewritten every 250 ms.
    await page.waitForFunction(line => document.getElementById('mp3prog').textContent.startsWith(line + ' · '), want.line,
      { timeout: 3000 }).catch(() => { /* the comparison below shows the line as it stands */ });
    assert.deepEqual(await shown(page), want, name);
  }
  assert.equal((await state(page)).now, FILES[2] + ' — Palm Tree Radio — The Skylarks — can\'t be played');
});

test('skip buttons: next and previous entry, round at both ends, and the 3 s rule, also from taken files', async t => {
  const { page, player } = await openAudio(t, { library: long() });
  const [prev, next] = ['.transport > .btn:first-child', '.transport > .btn:nth-child(3)'];
  assert.deepEqual(await page.$$eval('.transport button', bs => bs.map(b => [b.textContent, b.getAttribute('aria-label')])),
    [['⏮', 'Previous track'], ['▶', 'Play'], ['⏭', 'Next track'], ['', 'Shuffle'], ['', 'Repeat: off'], ['🔊', 'Mute']]);
  // [case, entry played first (0: nothing yet), a file taken on top (it becomes the last entry), seconds in, button,
  // entry that then plays]
  const cases = [
    ['next on a fresh page', 0, false, 0, next, 2],
    ['next in the middle', 3, false, 0, next, 4],
    ['next after the last', 6, false, 0, next, 1],
    ['previous in the middle', 4, false, 0, prev, 3],
    ['previous at the first', 1, false, 0, prev, 1],
    ['previous after 3 s restarts', 5, false, 3.5, prev, 5],
    ['next from a taken file, the last entry', 2, true, 0, next, 1],
    ['previous from a taken file: the one taken before', 2, true, 0, prev, 7],
    ['previous after 3 s of a taken file restarts it', 2, true, 3.5, prev, 9],
  ];
  const from = n => (n > 6 ? 'blob:' : localSrc(player, n));
  for (const [name, first, pick, seconds, button, then] of cases) {
    if (first) {
      await page.click(entry(first));
      await playsFrom(page, localSrc(player, first));
    }
    if (pick) {
      await page.setInputFiles('#file', []);
      await page.setInputFiles('#file', song());
      await playsFrom(page, 'blob:');
    }
    // The server's tracks are not seekable yet: running at double speed gets past 3 s sooner.
    if (seconds) {
      await page.evaluate(s => { if (audio.src.startsWith('blob:')) audio.currentTime = s; else audio.playbackRate = 2; }, seconds);
      await page.waitForFunction(s => audio.currentTime > s, seconds);
      await page.evaluate(() => { audio.playbackRate = 1; });
    }
    await page.click(button);
    await page.waitForFunction(n => document.querySelectorAll('.playlist li')[n - 1].classList.contains('on'), then);
    await playsFrom(page, from(then));
    const s = await state(page);
    assert.equal(s.current, then, name);
    assert.ok(s.time < 1.5, `${name}: from the start, at ${s.time}`);
    assert.equal(s.button, '⏸', name);
  }
});

test('Media Session: what plays, its state, and the handlers for the media keys', async t => {
  const { page, player } = await openAudio(t, { library: long(), init: [recordActions] });
  const session = () => page.evaluate(() => {
    const m = navigator.mediaSession.metadata;
    return {
      state: navigator.mediaSession.playbackState,
      meta: m && { title: m.title, artist: m.artist, album: m.album, artwork: m.artwork.map(a => [a.src, a.type]) },
      current: [...document.querySelectorAll('.playlist li')].findIndex(li => li.classList.contains('on')) + 1,
      paused: audio.paused, button: document.getElementById('play').textContent,
    };
  });
  const act = action => page.evaluate(name => window.__actions[name](), action);
  const art = src => [[src, 'image/jpeg']];
  const vinyl = art(player.origin + '/skins/vinyl-05.jpg');
  assert.deepEqual(Object.keys(await page.evaluate(() => window.__actions)).sort(),
    ['nexttrack', 'pause', 'play', 'previoustrack', 'seekbackward', 'seekforward', 'seekto', 'stop']);
  assert.equal((await session()).state, 'none');

  await page.click(entry(2));
  await playsFrom(page, localSrc(player, 2));
  const two = { title: 'Dub Plate Special', artist: 'King Echo', album: 'Lagoon 07', artwork: vinyl };
  assert.deepEqual(await session(), { state: 'playing', meta: two, current: 2, paused: false, button: '⏸' });

  await act('pause');
  assert.deepEqual(await session(), { state: 'paused', meta: two, current: 2, paused: true, button: '▶' });
  await act('play');
  await playsFrom(page, localSrc(player, 2));
  assert.equal((await session()).state, 'playing');

  await act('nexttrack');
  await playsFrom(page, localSrc(player, 3));
  assert.deepEqual((await session()).meta, { title: 'Palm Tree Radio', artist: 'The Skylarks', album: 'Lagoon 07', artwork: vinyl });
  await act('previoustrack');
  await playsFrom(page, localSrc(player, 2));
  assert.deepEqual((await session()).meta, two);

  await act('stop');
  await page.waitForFunction(() => audio.paused && audio.currentTime === 0);
  assert.deepEqual(await session(), { state: 'paused', meta: two, current: 2, paused: true, button: '▶' });

  // A taken file without tags is named by its file name without the extension, as its entry
  // shows it; a new skin photo becomes the artwork.
  await page.setInputFiles('#file', song());
  await playsFrom(page, 'blob:');
  await page.evaluate(() => mp3ApplySkin('brick-03'));
  await page.waitForFunction(() => navigator.mediaSession.metadata.artwork[0].src.includes('brick-03'));
  assert.deepEqual(await session(), {
    state: 'playing', current: 7, paused: false, button: '⏸',
    meta: { title: 'my song', artist: '', album: 'Lagoon 07', artwork: art(MIRROR_ORIGIN + '/skins/brick-03.jpg') },
  });
});

test('keyboard: Tab reaches every entry, Enter and Space play it, and the page shortcuts', async t => {
  const { page, player } = await openAudio(t, { library: long() });
  // Tab from the binaural button walks the six entries, each with a visible ring, then leaves the list.
  await page.focus('#binBtn');
  for (let i = 1; i <= 6; i++) {
    await page.keyboard.press('Tab');
    const focus = await page.evaluate(() => {
      const el = document.activeElement, cs = getComputedStyle(el);
      return { index: [...document.querySelectorAll('.playlist li > .entry')].indexOf(el) + 1, ring: cs.outlineStyle !== 'none' && parseFloat(cs.outlineWidth) >= 2 };
    });
    assert.deepEqual(focus, { index: i, ring: true }, `Tab ${i}`);
  }
  // Then the list's own controls below it.
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'savePlaylist');

  assert.ok(await page.evaluate(() => document.documentElement.scrollHeight > innerHeight + 100), 'the page can scroll');
  // The keys must not scroll the page; the browser's scroll anchoring may, when the now-playing
  // line rewraps above the window, so it is off here, for every element (Firefox still anchors
  // to an element inside a root and body that have it off).
  await page.evaluate(() => document.head.append(Object.assign(document.createElement('style'), { textContent: '* { overflow-anchor: none }' })));
  const onScreen = () => page.evaluate(() => scrollY);
  for (const [i, key] of [[3, 'Enter'], [5, 'Space']]) {
    await page.focus(entry(i) + ' > .entry');
    const scrolled = await onScreen();
    await page.keyboard.press(key);
    await playsFrom(page, localSrc(player, i));
    assert.equal((await state(page)).current, i, `${key} on entry ${i}`);
    assert.equal(await onScreen(), scrolled, `${key} on entry ${i} scrolls nothing`);
  }

  // [where the focus is, key, what happens: the play state toggles, the next or previous entry
  // plays, or nothing]
  const cases = [
    ['body', 'Space', 'toggle'],
    ['body', 'Space', 'toggle'],
    ['body', 'k', 'toggle'],
    ['body', 'K', 'toggle'],
    ['body', 'n', 'next'],
    ['body', 'Shift+N', 'next'],
    ['body', 'p', 'previous'],
    ['#speed', 'Space', 'toggle'],
    ['#speed', 'n', 'next'],
    ['#theme', 'k', 'nothing'],
    ['#theme', 'n', 'nothing'],
    ['#play', 'n', 'next'],
    ['#binBtn', 'Space', 'nothing'],
    ['body', 'Control+k', 'nothing'],
    ['body', 'Alt+n', 'nothing'],
    ['body', '1', 'nothing'],
    ['body', '8', 'nothing'],
  ];
  const before = () => page.evaluate(() => ({ playing, current: [...document.querySelectorAll('.playlist li')].findIndex(li => li.classList.contains('on')) + 1 }));
  for (const [where, key, effect] of cases) {
    const was = await before();
    if (where === 'body') await page.evaluate(() => document.activeElement.blur());
    else await page.focus(where);
    const scrolled = await onScreen();
    await page.keyboard.press(key);
    // A toggle shows once the element's play or pause event has reached the store; that nothing
    // happens can only be given time.
    if (effect === 'toggle') await page.waitForFunction(on => playing === on, !was.playing);
    else await page.evaluate(() => new Promise(r => setTimeout(r, 100)));
    const want = {
      toggle: { playing: !was.playing, current: was.current },
      next: { playing: true, current: was.current % 6 + 1 },
      previous: { playing: true, current: Math.max(was.current - 1, 1) },
      nothing: was,
    }[effect];
    if (effect === 'next' || effect === 'previous') await playsFrom(page, localSrc(player, want.current));
    assert.deepEqual(await before(), want, `${key} on ${where}`);
    if (where === '#binBtn') await page.click('#binBtn');
    assert.equal(await onScreen(), scrolled, `${key} on ${where} scrolls nothing`);
  }
});
