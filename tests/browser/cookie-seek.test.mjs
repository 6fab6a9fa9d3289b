// Cookies ignore the port, so every web app on 127.0.0.1 adds to what Chromium sends the player,
// and Chromium sends Cookie before Range. With 4 KB of them on 127.0.0.1, a seek to 45:00 in a
// made 50-minute track must still land at 45:00: the player reads the whole request head, so the
// Range line after the cookies counts.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openPlayer } from './harness.mjs';

const ENTRY = 'island-morning-kaya-roots.mp3';
const SEEK_TO = 45 * 60;

function track(minutes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lagoon-cookie-'));
  const mp3 = path.join(dir, 'track.mp3');
  execFileSync('sh', ['-c', `sox -V1 -n -r 22050 -c 1 -b 16 -t wav - synth ${minutes * 60} sine 440 vol 0.3 | lame --quiet -b 32 - '${mp3}'`]);
  const bytes = fs.readFileSync(mp3);
  fs.rmSync(dir, { recursive: true, force: true });
  return bytes;
}

test('with 4 KB of cookies on 127.0.0.1 a seek to 45:00 lands there', async t => {
  const { page, player } = await openPlayer(t, {
    library: { [ENTRY]: track(50) },
    browserArgs: ['--autoplay-policy=no-user-gesture-required'],
  });
  // Forty cookies of about 100 bytes each, as other local apps leave them.
  const cookies = Array.from({ length: 40 }, (_, i) => ({
    name: `app${i}_session`, value: 'v'.repeat(88), domain: '127.0.0.1', path: '/',
  }));
  await page.context().addCookies(cookies);
  const sent = [];
  page.on('request', async request => {
    if (request.url().includes('/library/')) sent.push(await request.allHeaders());
  });
  await page.goto(player.origin + '/');
  assert.ok((await page.evaluate(() => document.cookie.length)) >= 4000, 'the cookies are set');
  await page.evaluate(() => document.querySelector('.playlist li').click());
  await page.waitForFunction(() => audio.currentTime > 1 && !audio.paused, null, { timeout: 20_000 });
  const landed = await page.evaluate(to => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`still at ${audio.currentTime} s`)), 20_000);
    let seeked = false;
    audio.addEventListener('seeked', () => { seeked = true; }, { once: true });
    const sound = () => {
      if (!seeked || audio.paused) return;
      audio.removeEventListener('timeupdate', sound);
      clearTimeout(timer);
      resolve(audio.currentTime);
    };
    audio.addEventListener('timeupdate', sound);
    const bar = document.getElementById('seek');
    bar.value = to;
    bar.dispatchEvent(new Event('input'));
  }), SEEK_TO);
  assert.ok(landed >= SEEK_TO && landed < SEEK_TO + 10, `the seek to 45:00 landed at ${landed.toFixed(1)} s`);
  const ranged = sent.filter(h => h.range && h.range !== 'bytes=0-');
  assert.ok(ranged.length > 0, 'the seek asked for a range');
  assert.ok(ranged.every(h => (h.cookie || '').length >= 3600), 'the ranges came after the cookies');
});
