// A long track from the real binary: it plays on past its first minutes while the player
// answers other requests at once. An 8-minute tone at 320 kbps (19 MB, the size of a real
// track) is more than the browser reads ahead and the socket buffers hold together, so the
// media element reads it in bursts over the whole playback; a server that answered one
// connection at a time would hold every other request until the track was through. Played
// past 3:30, 8 MB of it have been read.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openAudio, localSrc, FILES } from './audio-support.mjs';
import { longMp3 } from './tones.mjs';

// Fetches the default photo from the page (past the cache) and returns how long it took, in ms.
const photoMs = page => page.evaluate(async () => {
  const t0 = performance.now();
  const r = await fetch('/skins/vinyl-05.jpg?t=' + t0, { cache: 'no-store' });
  await r.arrayBuffer();
  return r.ok ? performance.now() - t0 : Infinity;
});

test('an 8-minute track plays past 3:30 while photos are answered within 1 s', async t => {
  // 48 pieces of 10 s at 44.1 kHz, the rate 320 kbps needs.
  const track = longMp3(10, 48, 330, { kbps: 320, rate: 44100 });
  const { page, player } = await openAudio(t, { library: { [FILES[0]]: track } });
  await page.click('#play');
  await page.waitForFunction(() => audio.currentTime > 0.5, null, { timeout: 10_000 });
  // 16 times as fast: 3:30 in about 13 s, reading the file all the while.
  await page.evaluate(() => { audio.playbackRate = 16; });
  const slowest = [];
  for (;;) {
    const ms = await photoMs(page);
    slowest.push(ms);
    assert.ok(ms < 1000, `a photo took ${ms} ms while the track played`);
    const s = await page.evaluate(() => ({ time: audio.currentTime, error: audio.error && audio.error.code, src: audio.src, paused: audio.paused }));
    assert.equal(s.error, null);
    assert.equal(s.src, localSrc(player, 1), 'still the local track, no switch to the mirror');
    assert.equal(s.paused, false);
    if (s.time > 3.5 * 60) break;
    await new Promise(r => setTimeout(r, 500));
  }
  assert.ok(slowest.length > 10, `${slowest.length} photos during playback`);
});
