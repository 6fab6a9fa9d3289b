// A long track from the real binary in Chromium: it plays on past the first minutes while the
// player answers other requests at once. A 20-minute tone (sox, then lame at 128 kbps: the size of
// a real track, 19 MB) is far more than the socket buffers hold, so the media element reads it in
// bursts over the whole playback; a server that answered one connection at a time would hold
// every other request until the track was through.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openAudio, localSrc, FILES } from './audio-support.mjs';

function longTrack(minutes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lagoon-long-'));
  const mp3 = path.join(dir, 'long.mp3');
  execFileSync('sh', ['-c', `sox -V1 -n -r 22050 -c 1 -b 16 -t wav - synth ${minutes * 60} sine 330 vol 0.3 | lame --quiet -b 128 - '${mp3}'`]);
  const bytes = fs.readFileSync(mp3);
  fs.rmSync(dir, { recursive: true, force: true });
  return bytes;
}

// Fetches the default photo from the page (past the cache) and returns how long it took, in ms.
const photoMs = page => page.evaluate(async () => {
  const t0 = performance.now();
  const r = await fetch('/skins/vinyl-05.jpg?t=' + t0, { cache: 'no-store' });
  await r.arrayBuffer();
  return r.ok ? performance.now() - t0 : Infinity;
});

test('a 20-minute track plays past its eighth minute while photos are answered within 1 s', async t => {
  const track = longTrack(20);
  const { page, player } = await openAudio(t, { library: { [FILES[0]]: track } });
  await page.click('#play');
  await page.waitForFunction(() => audio.currentTime > 0.5, null, { timeout: 10_000 });
  // 16 times as fast: the eighth minute in about 30 s, reading the file all the while.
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
    if (s.time > 8.5 * 60) break;
    await new Promise(r => setTimeout(r, 500));
  }
  assert.ok(slowest.length > 10, `${slowest.length} photos during playback`);
});
