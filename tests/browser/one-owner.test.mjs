// What one owner of the state fixes, as a user meets it: an album taken in the wrong name order
// plays in track order to its end; removing the playing file leaves nothing saying it plays;
// volume and mute reach every sound of the page; the equalizer cannot push a sample over full
// scale; the playlist says which entry plays; Space and the letters act on the player after a
// mouse click. After every step the page's invariants hold: the button matches the element's
// paused state, the now-playing line and the Media Session name the current entry.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { REPO } from './harness.mjs';
import { openAudio, tone, heard, FILES } from './audio-support.mjs';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lagoon-owner-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

// An ID3v2.3 tag with latin-1 text frames, in front of MP3 bytes.
function tagged(mp3, frames) {
  const body = Buffer.concat(Object.entries(frames).map(([id, text]) => {
    const d = Buffer.concat([Buffer.from([0]), Buffer.from(text, 'latin1')]);
    const h = Buffer.alloc(10);
    h.write(id, 0, 'latin1');
    h.writeUInt32BE(d.length, 4);
    return Buffer.concat([h, d]);
  }));
  const n = body.length, head = Buffer.from([0x49, 0x44, 0x33, 3, 0, 0, (n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F]);
  return Buffer.concat([head, body, mp3]);
}

// Files written to a folder of the scratch space: [[name, bytes]] -> their paths.
function folder(name, files) {
  const dir = path.join(scratch, name);
  fs.mkdirSync(dir, { recursive: true });
  for (const [file, bytes] of files) fs.writeFileSync(path.join(dir, file), bytes);
  return dir;
}

// The invariants, read in the page: the button against the element, the line and the Media
// Session against the store's current entry.
async function invariants(page, step) {
  const got = await page.evaluate(() => {
    const s = lagoon.state(), e = s.entries.find(x => x.id === s.current);
    const m = navigator.mediaSession.metadata;
    return {
      button: document.getElementById('play').textContent, paused: audio.paused || !!audio.error,
      line: document.getElementById('track').textContent, name: e && e.name,
      title: m && m.title, entryTitle: e && (e.title || e.name.replace(/\.[^.]*$/, '')),
      marked: [...document.querySelectorAll('.playlist li.on')].length,
      current: [...document.querySelectorAll('.playlist li[aria-current="true"]')].map(li => li === lagoon.itemOf(s.current)),
      started: s.command.n > 0,
    };
  });
  assert.equal(got.button, got.paused ? '▶' : '⏸', `${step}: the button shows the element's state`);
  assert.equal(got.marked, 1, `${step}: one entry is marked`);
  assert.deepEqual(got.current, [true], `${step}: the current entry alone is aria-current`);
  if (got.started) {
    assert.ok(got.line.startsWith(got.name), `${step}: the line "${got.line}" names ${got.name}`);
    assert.equal(got.title, got.entryTitle, `${step}: the Media Session names the current entry`);
  }
  return got;
}

// Paused, as the element says and as the button shows once the pause event has reached the store.
const paused = () => audio.paused && document.getElementById('play').textContent === '▶';

test('an album named in the wrong order plays in track order, from its first track to its last, then stops', async t => {
  const songs = [['Band - Closing Song.mp3', 3, 700], ['Band - Middle Song.mp3', 2, 600], ['Band - Opening Song.mp3', 1, 500]];
  const dir = folder('Band', songs.map(([name, track, hz]) =>
    [name, tagged(tone(0.8, hz), { TIT2: name.slice(7, -4), TPE1: 'Band', TRCK: String(track) })]));
  const { page } = await openAudio(t);
  await page.evaluate(() => {
    window.__played = [];
    lagoon.decks.on('playing', () => window.__played.push(lagoon.state().entries.find(e => e.id === lagoon.state().current).name));
  });
  // Taken together as files of one folder (both browsers' drivers hand files to the file input).
  await page.setInputFiles('#file', songs.map(([name]) => path.join(dir, name)));
  await page.waitForFunction(() => window.__played.length === 1);
  await invariants(page, 'the album starts');
  await page.waitForFunction(() => window.__played.length === 3 && audio.ended, null, { timeout: 10000 });
  await page.waitForTimeout(300);
  const got = await page.evaluate(() => ({ played: window.__played, status: lagoon.state().status,
    order: [...document.querySelectorAll('.playlist li.mine')].map(li => li.dataset.file) }));
  assert.deepEqual(got.played, ['Band - Opening Song.mp3', 'Band - Middle Song.mp3', 'Band - Closing Song.mp3']);
  assert.deepEqual(got.order, got.played, 'the list shows the order it played in');
  assert.equal(got.status, 'ended');
  await invariants(page, 'after the last track');
});

test('removing the playing file stops it, shows ▶ and "none", names the marked entry; ▶ then plays that entry', async t => {
  const dir = folder('remove', [['a first.mp3', tone(20, 500)], ['b second.mp3', tone(20, 700)]]);
  const { page } = await openAudio(t);
  await page.setInputFiles('#file', ['a first.mp3', 'b second.mp3'].map(f => path.join(dir, f)));
  await page.waitForFunction(() => document.querySelector('li.on')?.dataset.file === 'a first.mp3' && !audio.paused);
  await heard(page);
  await invariants(page, 'playing the first');
  for (const [how, act] of [['its ✕', () => page.click('li.mine.on .rm')], ['"Clear my files"', () => page.click('#clearMine')]]) {
    if (how !== 'its ✕') {
      await page.setInputFiles('#file', [path.join(dir, 'a first.mp3')]);
      await page.waitForFunction(() => document.querySelector('li.on')?.dataset.file === 'a first.mp3' && !audio.paused);
      await heard(page);
    }
    await act();
    // The button follows the element's events, which come after the element has stopped.
    await page.waitForFunction(() => audio.paused && !audio.src && document.getElementById('play').textContent === '▶');
    const got = await invariants(page, `removed by ${how}`);
    assert.equal(got.button, '▶', how);
    assert.equal(await page.evaluate(() => navigator.mediaSession.playbackState), 'none', how);
    const marked = await page.evaluate(() => document.querySelector('li.on').dataset.file);
    assert.equal(marked, how === 'its ✕' ? 'b second.mp3' : FILES[0], `${how}: the entry after it, else the first, is marked`);
    assert.ok(got.line.startsWith(marked), `${how}: the line names ${marked}`);
  }
  // The next press plays the marked entry, entry 1 (from the mirror stand-in, which has none: it fails
  // and says so), not something else.
  await page.click('#play');
  await page.waitForFunction(() => audio.src.includes('/library/'));
  assert.equal(await page.evaluate(() => document.querySelector('li.on').dataset.file), FILES[0]);
});

test('the next ▶ after removing the playing entry plays the entry marked next', async t => {
  const dir = folder('remove-next', [['a first.mp3', tone(20, 500)], ['b second.mp3', tone(20, 700)]]);
  const { page } = await openAudio(t);
  await page.setInputFiles('#file', ['a first.mp3', 'b second.mp3'].map(f => path.join(dir, f)));
  await page.waitForFunction(() => document.querySelector('li.on')?.dataset.file === 'a first.mp3' && !audio.paused);
  await heard(page);
  await page.click('li.mine.on .rm');
  await page.waitForFunction(() => audio.paused && !audio.src);
  await page.click('#play');
  await heard(page);
  const got = await invariants(page, 'played again');
  assert.equal(got.name, 'b second.mp3');
  assert.equal(got.button, '⏸');
});

// The loudest sample that reaches the last node before the speakers over about a second.
function tapLevel(page) {
  return page.evaluate(async () => {
    const g = lagoon.graph;
    if (!window.__tap) { window.__tap = g.ctx.createAnalyser(); window.__tap.fftSize = 2048; g.guard.connect(window.__tap); }
    const a = new Float32Array(2048);
    let most = 0;
    for (let i = 0; i < 20; i++) {
      window.__tap.getFloatTimeDomainData(a);
      for (const v of a) most = Math.max(most, Math.abs(v));
      await new Promise(r => setTimeout(r, 50));
    }
    return most;
  });
}

test('muted or at volume 0 nothing reaches the speakers: siren, horn, rhythm guide and binaural beats included', async t => {
  const { page } = await openAudio(t, { library: { [FILES[0]]: tone(30, 300) } });
  // The music plays, with the guide on, the beats running, the siren held and a horn each 300 ms.
  await page.click('#play');
  await heard(page);
  await page.click('.pad:nth-child(1)');
  await page.click('#binBtn');
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.down('7');
  const horns = setInterval(() => { page.keyboard.press('6').catch(() => {}); }, 300);
  t.after(() => clearInterval(horns));
  const cases = [['sounding', async () => {}, v => v > 0.01],
    ['muted', () => page.click('#mute'), v => v === 0],
    ['unmuted again', () => page.click('#mute'), v => v > 0.01],
    ['at volume 0', () => page.fill('#volume', '0'), v => v === 0]];
  // Without the music: the page's own sounds alone.
  for (const [what, act, ok] of cases) {
    await act();
    await page.waitForTimeout(300);
    const v = await tapLevel(page);
    assert.ok(ok(v), `${what}: peak ${v} before the speakers`);
  }
  await page.evaluate(() => { audio.pause(); });
  await page.fill('#volume', '100');
  await page.waitForTimeout(300);
  assert.ok(await tapLevel(page) > 0.01, 'paused, the siren, horn and beats still sound');
  await page.click('#mute');
  await page.waitForTimeout(300);
  assert.equal(await tapLevel(page), 0, 'paused and muted, nothing does');
  clearInterval(horns);
  await page.keyboard.up('7');
});

test('pausing stops the rhythm guide; playing on starts it again', async t => {
  // A track of silence: whatever the analyser hears is the guide.
  const { page } = await openAudio(t, { library: { [FILES[0]]: tone(30, 0) } });
  const plays = () => page.evaluate(() => audio.currentTime).then(at =>
    page.waitForFunction(from => !audio.paused && audio.currentTime > from + 0.2, at));
  await page.click('#play');
  await plays();
  await page.click('.pad:nth-child(1)');
  const guide = () => page.evaluate(async () => {
    const a = new Float32Array(analyser.fftSize);
    let most = 0;
    for (let i = 0; i < 30; i++) {
      analyser.getFloatTimeDomainData(a);
      for (const v of a) most = Math.max(most, Math.abs(v));
      await new Promise(r => setTimeout(r, 50));
    }
    return most;
  });
  assert.ok(await guide() > 0.01, 'the guide sounds with the music');
  await page.click('#play');
  // The guide stops once the store has the element's pause event; its last hit rings 0.5 s.
  await page.waitForFunction(paused);
  await page.waitForTimeout(500);
  assert.ok(await guide() < 1e-4, 'paused, the guide is silent');
  await page.click('#play');
  await plays();
  assert.ok(await guide() > 0.01, 'playing on, it sounds again');
});

test('every band at +12 dB with the dub unit on: an offline render of a shipped track stays within full scale', async t => {
  const track = FILES[0];
  const { page } = await openAudio(t, { library: { [track]: fs.readFileSync(path.join(REPO, 'library', track)) } });
  const peaks = await page.evaluate(async file => {
    const bytes = await (await fetch('/library/' + file)).arrayBuffer();
    const seconds = 6, rate = 44100;
    const render = async guarded => {
      const ctx = new OfflineAudioContext(2, seconds * rate, rate);
      const decoded = await ctx.decodeAudioData(bytes.slice(0));
      const src = ctx.createBufferSource();
      src.buffer = decoded;
      let clock = 0;
      const unit = window.lagoonDub.createDubUnit(ctx, () => clock);
      unit.setWarmth(100, true);
      unit.bassDrop(true);
      unit.setThrow(90);
      unit.echo(true);
      const stage = lagoon.createStage(ctx, Array(10).fill(12));
      src.connect(unit.input);
      unit.output.connect(stage.input);
      if (guarded) stage.output.connect(ctx.destination);
      else stage.eqNodes[9].connect(ctx.destination);
      src.start(0, 30);
      // The unit's pump, every quarter second as on the page, set on its clock ahead of the render.
      for (clock = 0.25; clock < seconds; clock += 0.25) unit.pump();
      const out = await ctx.startRendering();
      let most = 0;
      for (let c = 0; c < 2; c++) for (const v of out.getChannelData(c)) most = Math.max(most, Math.abs(v));
      return most;
    };
    return { raw: await render(false), guarded: await render(true) };
  }, track);
  assert.ok(peaks.raw > 1, `without preamp and guard the same setting peaks at ${peaks.raw}`);
  assert.ok(peaks.guarded <= 1, `with them it peaks at ${peaks.guarded}`);
});

test('the playing entry is aria-current, and the current and a hovered entry look different in every theme', async t => {
  const { page } = await openAudio(t, { library: { [FILES[1]]: tone(20), [FILES[2]]: tone(20) } });
  await page.click('.playlist li:nth-child(2)');
  await heard(page);
  await invariants(page, 'entry 2');
  await page.click('.transport > .btn[aria-label="Next track"]');
  await heard(page);
  const got = await invariants(page, 'entry 3');
  assert.equal(got.name, FILES[2]);
  const THEMES = await page.evaluate(() => THEMES);
  const same = [];
  for (const theme of THEMES) {
    await page.selectOption('#theme', theme);
    await page.hover('.playlist li:nth-child(5)');
    const [on, hovered] = await page.evaluate(() => ['.playlist li.on', '.playlist li:nth-child(5)'].map(sel => {
      const cs = getComputedStyle(document.querySelector(sel));
      return [cs.backgroundColor, cs.color, cs.fontWeight, cs.boxShadow, cs.borderLeftColor, cs.borderLeftWidth].join(' ');
    }));
    if (on === hovered) same.push(theme);
  }
  assert.deepEqual(same, [], 'themes where the current and the hovered entry look alike');
});

test('after a mouse click on an entry, a button or a select, Space, K and the letters act on the player', async t => {
  const { page } = await openAudio(t, { library: { [FILES[1]]: tone(30), [FILES[2]]: tone(30) } });
  await page.click('.playlist li:nth-child(2)');
  await heard(page, 2);
  const at = await page.evaluate(() => audio.currentTime);
  await page.keyboard.press(' ');
  await page.waitForFunction(paused);
  assert.ok(await page.evaluate(() => audio.currentTime) >= at, 'Space paused instead of starting the entry again');
  await invariants(page, 'Space after a click on an entry');
  await page.keyboard.press('k');
  await heard(page, at);
  await invariants(page, 'K plays on');

  await page.click('.transport > .btn[aria-label="Next track"]');
  await page.waitForFunction(n => document.querySelectorAll('.playlist li')[n].classList.contains('on'), 2);
  await heard(page);
  await page.keyboard.press(' ');
  await page.waitForFunction(paused);
  assert.equal(await page.evaluate(() => document.querySelector('.playlist li.on') === document.querySelectorAll('.playlist li')[2]), true,
    'Space after ⏭ paused instead of skipping again');
  await invariants(page, 'Space after a click on ⏭');

  await page.click('#theme');
  await page.keyboard.press('Escape');
  await page.selectOption('#theme', 'nord');
  await page.keyboard.press('m');
  assert.deepEqual(await page.evaluate(() => [document.body.dataset.theme, audio.muted]), ['nord', true], 'M after picking a theme mutes');

  // Reached by keyboard, a control keeps its keys: Space on a focused entry plays it.
  await page.focus('.playlist li:nth-child(4) > .entry');
  await page.keyboard.press(' ');
  await page.waitForFunction(() => document.querySelectorAll('.playlist li')[3].classList.contains('on'));
});

test("the page's names from before stay as window properties over the modules", async t => {
  const { page } = await openAudio(t, { library: { [FILES[0]]: tone(10) } });
  const names = () => page.evaluate(() => Object.fromEntries(['audio', 'playing', 'ctx', 'analyser', 'srcNode', 'eqNodes',
    'playTrack', 'ensureCtx', 'demoTone', 'stopDemo', 'setTheme', '$', '$$', 'q', 'THEMES', 'mp3ApplySkin', 'MP3_SKINS']
    .map(n => [n, typeof window[n]])));
  assert.deepEqual(await names(), { audio: 'object', playing: 'boolean', ctx: 'undefined', analyser: 'undefined', srcNode: 'undefined',
    eqNodes: 'undefined', playTrack: 'function', ensureCtx: 'function', demoTone: 'function', stopDemo: 'function', setTheme: 'function',
    $: 'function', $$: 'function', q: 'object', THEMES: 'object', mp3ApplySkin: 'function', MP3_SKINS: 'object' });
  await page.evaluate(() => { setTheme('nord'); playTrack($$('.playlist li')[0]); });
  await heard(page);
  const got = await page.evaluate(() => ({ theme: document.body.dataset.theme, playing, ctx: ctx.state, eq: eqNodes.length,
    source: srcNode.mediaElement === audio, themes: THEMES.length, q: q instanceof URLSearchParams, state: lagoon.state().status }));
  assert.deepEqual(got, { theme: 'nord', playing: true, ctx: 'running', eq: 10, source: true, themes: 20, q: true, state: 'playing' });
});
