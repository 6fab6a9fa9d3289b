// The seek bar with its two times, volume and mute on the page served by the real binary, with
// real sound: what they show, what they do to audio and to the analyser, their keys, the Media
// Session's seek actions and position, the remembered volume, and their fit on a phone.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openAudio, tone, heard, level, fixtureFile, recordActions, FILES } from './audio-support.mjs';

const long = () => fixtureFile('an hour.mp3', tone(60, 500));
const bar = page => page.evaluate(() => {
  const s = document.getElementById('seek');
  return { disabled: s.disabled, max: +s.max, value: +s.value, elapsed: document.getElementById('elapsed').textContent,
    total: document.getElementById('total').textContent, time: audio.currentTime, paused: audio.paused };
});
const near = (a, b, by) => Math.abs(a - b) <= by;

test('seek bar: disabled with no duration, follows audio, moving it seeks, and the seek keys', async t => {
  const { page } = await openAudio(t);
  assert.deepEqual(await bar(page), { disabled: true, max: 0, value: 0, elapsed: '00:00', total: '00:00', time: 0, paused: true });

  await page.setInputFiles('#file', long());
  await heard(page, 1);
  let b = await bar(page);
  assert.equal(b.disabled, false);
  assert.ok(near(b.max, 60, 0.2), `max ${b.max}`);
  assert.equal(b.total, '01:00');
  // It follows audio, four times a second.
  await page.waitForFunction(() => document.getElementById('elapsed').textContent === '00:02');
  b = await bar(page);
  assert.ok(near(b.value, b.time, 0.4), `bar at ${b.value}, audio at ${b.time}`);

  // Moved to 30 s it seeks there and plays on.
  await page.fill('#seek', '30');
  b = await bar(page);
  assert.ok(near(b.time, 30, 0.3), `after the move at ${b.time}`);
  await page.waitForFunction(() => audio.currentTime > 30.5 && !audio.paused);
  assert.equal((await bar(page)).elapsed, '00:30');

  // Paused at 20 s the keys move by exact steps: on the page and on the bar itself.
  await page.click('#play');
  await page.fill('#seek', '20');
  const cases = [
    ['body', 'ArrowRight', 25], ['body', 'ArrowLeft', 20], ['body', 'Shift+ArrowRight', 50], ['body', 'Shift+ArrowLeft', 20],
    ['body', 'ArrowLeft', 15], ['body', 'Home', 0], ['body', 'ArrowLeft', 0],
    ['#seek', 'ArrowRight', 5], ['#seek', 'Shift+ArrowRight', 35], ['#seek', 'ArrowLeft', 30], ['#seek', 'ArrowDown', 25],
    ['#seek', 'Home', 0],
    // A focused slider of its own keeps the arrows: the speed changes, not the time.
    ['#speed', 'ArrowRight', 0],
  ];
  for (const [where, key, want] of cases) {
    if (where === 'body') await page.evaluate(() => document.activeElement.blur());
    else await page.focus(where);
    await page.keyboard.press(key);
    b = await bar(page);
    assert.ok(near(b.time, want, 0.05) && near(b.value, want, 0.05), `${key} on ${where}: ${JSON.stringify(b)}`);
    assert.equal(b.paused, true);
  }
  assert.equal(await page.evaluate(() => audio.playbackRate), 1.05);
});

// A track from the server at 50 % of the bar: seekable to its end, lands within 0.5 s, plays on.
async function seeksServed(t, where) {
  const { page } = await openAudio(t, { [where]: { [FILES[0]]: tone(60, 500) } });
  await page.click('#play');
  await heard(page);
  const seekable = await page.evaluate(() => [audio.seekable.length && audio.seekable.end(0), audio.duration]);
  assert.ok(near(seekable[0], seekable[1], 0.1), `seekable to ${seekable[0]} of ${seekable[1]}`);
  await page.fill('#seek', String(seekable[1] / 2));
  await page.waitForFunction(() => !audio.seeking);
  const at = (await bar(page)).time;
  assert.ok(near(at, seekable[1] / 2, 0.5), `at ${at}`);
  await heard(page, at);
}

test('a track that the server redirects to the mirror is seekable, and the bar at 50 % lands there', t => seeksServed(t, 'mirror'));
test('a track from a local folder is seekable, and the bar at 50 % lands there', t => seeksServed(t, 'library'));

test('volume and mute act on audio and on what the analyser hears, and their keys', async t => {
  const { page } = await openAudio(t, { library: { [FILES[0]]: tone(20) } });
  const sound = () => page.evaluate(() => ({ volume: audio.volume, muted: audio.muted, slider: +document.getElementById('volume').value,
    glyph: document.getElementById('mute').textContent, label: document.getElementById('mute').getAttribute('aria-label') }));
  // The loudest bin over a second, once the analyser's smoothing has settled; with below, read
  // again until it is below that, for up to 10 s (an audio thread starved by a loaded machine
  // shows the level of its last block until it runs again).
  const loudness = async below => {
    const deadline = Date.now() + 10_000;
    let most;
    do {
      await page.waitForTimeout(600);
      most = 0;
      for (let i = 0; i < 8; i++) { most = Math.max(most, await level(page)); await page.waitForTimeout(50); }
    } while (below !== undefined && most >= below && Date.now() < deadline);
    return most;
  };
  assert.deepEqual(await sound(), { volume: 1, muted: false, slider: 100, glyph: '🔊', label: 'Mute' });
  await page.click('#play');
  await heard(page);
  const full = await loudness();
  await page.fill('#volume', '2');
  assert.deepEqual(await sound(), { volume: 0.02, muted: false, slider: 2, glyph: '🔊', label: 'Mute' });
  const low = await loudness(full - 40);
  assert.ok(low < full - 40, `volume 2 reads ${low}, full volume ${full}`);
  await page.click('#mute');
  assert.deepEqual(await sound(), { volume: 0.02, muted: true, slider: 2, glyph: '🔇', label: 'Unmute' });
  const muted = await loudness(low - 20);
  assert.ok(muted < low - 20, `muted reads ${muted}, volume 2 ${low}`);

  // [where the focus is, key, volume slider afterwards, muted afterwards]
  const cases = [
    ['body', 'm', 2, false], ['body', 'M', 2, true], ['body', 'm', 2, false],
    ['body', 'ArrowUp', 7, false], ['body', 'ArrowUp', 12, false], ['body', 'ArrowDown', 7, false],
    ['body', 'ArrowDown', 2, false], ['body', 'ArrowDown', 0, false],
    ['#volume', 'ArrowUp', 1, false],
    ['#theme', 'm', 1, false],
  ];
  for (const [where, key, slider, mute] of cases) {
    if (where === 'body') await page.evaluate(() => document.activeElement.blur());
    else await page.focus(where);
    await page.keyboard.press(key);
    const s = await sound();
    assert.deepEqual([s.slider, s.volume, s.muted], [slider, slider / 100, mute], `${key} on ${where}`);
  }
  await page.fill('#volume', '95');
  for (const key of ['ArrowUp', 'ArrowUp']) {
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press(key);
  }
  assert.equal((await sound()).slider, 100);
});

test('volume and mute are remembered per page path', async t => {
  const { page, player } = await openAudio(t);
  const sound = () => page.evaluate(() => [+document.getElementById('volume').value, audio.volume, audio.muted,
    document.getElementById('mute').textContent, JSON.parse(localStorage.getItem('lagoon:' + location.pathname))?.volume ?? null,
    JSON.parse(localStorage.getItem('lagoon:' + location.pathname))?.muted ?? null]);
  assert.deepEqual(await sound(), [100, 1, false, '🔊', null, null]);
  await page.fill('#volume', '40');
  await page.click('#mute');
  assert.deepEqual(await sound(), [40, 0.4, true, '🔇', 40, true]);
  await page.reload();
  assert.deepEqual(await sound(), [40, 0.4, true, '🔇', 40, true]);
  await page.goto(player.origin + '/music/');
  assert.deepEqual(await sound(), [100, 1, false, '🔊', null, null]);
  await page.goto(player.origin + '/');
  await page.click('#mute');
  await page.reload();
  assert.deepEqual(await sound(), [40, 0.4, false, '🔊', 40, false]);
});

test('Media Session: seekto, seekbackward and seekforward, and the position state', async t => {
  const { page } = await openAudio(t, { init: [recordActions] });
  await page.setInputFiles('#file', long());
  await heard(page);
  await page.click('#play');
  const act = (action, details) => page.evaluate(([a, d]) => window.__actions[a](d), [action, details]);
  const cases = [['seekto', { action: 'seekto', seekTime: 42 }, 42], ['seekbackward', { action: 'seekbackward' }, 37],
    ['seekforward', { action: 'seekforward', seekOffset: 10 }, 47], ['seekforward', { action: 'seekforward' }, 52],
    ['seekbackward', { action: 'seekbackward', seekOffset: 60 }, 0]];
  for (const [action, details, want] of cases) {
    await act(action, details);
    await page.waitForFunction(() => !audio.seeking);
    const [time, last] = await page.evaluate(() => [audio.currentTime, window.__positions.at(-1)]);
    assert.ok(near(time, want, 0.05), `${action} ${JSON.stringify(details)}: at ${time}`);
    assert.ok(last && near(last.position, want, 0.05) && near(last.duration, 60, 0.2) && last.playbackRate === 1,
      `${action}: position state ${JSON.stringify(last)}`);
  }
  // A new source that has no duration yet clears the position state.
  await page.click('.playlist li:nth-child(2)');
  await page.waitForFunction(() => window.__positions.at(-1) === null);
});

test('the seek bar and the transport row fit a 390 px screen, in the single column', async t => {
  const { page, player } = await openAudio(t, { open: false });
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(player.origin + '/');
  const rows = await page.evaluate(() => ['.seek', '.transport'].map(sel => {
    const row = document.querySelector(sel), panel = row.closest('.panel');
    const inner = panel.getBoundingClientRect().right - parseFloat(getComputedStyle(panel).paddingRight);
    const right = Math.max(...[...row.children].map(e => e.getBoundingClientRect().right));
    return { sel, overflows: row.scrollWidth > row.clientWidth, right: right <= inner + 0.5,
      columns: getComputedStyle(document.querySelector('main')).gridTemplateColumns.split(' ').length };
  }));
  assert.deepEqual(rows, ['.seek', '.transport'].map(sel => ({ sel, overflows: false, right: true, columns: 1 })));
});
