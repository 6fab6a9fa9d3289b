// Tracks from the real binary are seekable in Chromium: it asks for byte ranges, the player
// answers them, and a jump lands where it was sent and plays on from there.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openAudio, tone, localSrc, FILES } from './audio-support.mjs';

test('a served track is seekable over its whole length and a jump plays on from where it lands', async t => {
  const { page, player } = await openAudio(t, { library: { [FILES[0]]: tone(120, 330) } });
  await page.click('#play');
  await page.waitForFunction(() => audio.currentTime > 0.3 && audio.duration > 0, null, { timeout: 10_000 });
  const { end, duration, ranges } = await page.evaluate(() => ({
    end: audio.seekable.length ? audio.seekable.end(0) : 0, duration: audio.duration, ranges: audio.seekable.length,
  }));
  assert.equal(ranges, 1);
  assert.ok(Math.abs(end - duration) < 0.01 && duration > 119, `seekable to ${end} of ${duration}`);
  await page.evaluate(() => { audio.currentTime = 90; });
  await page.waitForFunction(() => !audio.seeking && !audio.paused && audio.currentTime > 90.2, null, { timeout: 10_000 });
  const s = await page.evaluate(() => ({ time: audio.currentTime, src: audio.src, error: audio.error }));
  assert.ok(s.time < 95, `landed at ${s.time}`);
  assert.equal(s.src, localSrc(player, 1));
  assert.equal(s.error, null);
});
