// A long listening session, as a user has it in either browser: an hour-long track sought to
// 45:00 plays at once, a long pause resumes where it stopped, a skin changed while the music
// plays shows within a second, and a file of every type the player takes plays when the
// browser decodes it. Firefox reads a track differently from Chromium (it stops reading while
// it has enough buffered, and decodes through other code), which is what these paths exercise.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { BROWSER } from './harness.mjs';
import { openAudio, heard, state, FILES } from './audio-support.mjs';
import { longMp3, mp3Bytes, writeWav } from './tones.mjs';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lagoon-listen-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));
const PHOTO = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures/skin.jpg'));

// An hour of a tone at 64 kbps (29 MB).
const hour = () => longMp3(10, 360, 330);

// Seconds the seek bar asks for: the page's own input handler does the seek.
const seekTo = (page, to) => page.evaluate(seconds => new Promise(resolve => {
  const t0 = performance.now();
  audio.addEventListener('seeked', function done() {
    if (audio.paused) return;
    audio.removeEventListener('seeked', done);
    resolve({ ms: performance.now() - t0, at: audio.currentTime });
  });
  const seek = document.getElementById('seek');
  seek.value = seconds;
  seek.dispatchEvent(new Event('input', { bubbles: true }));
}), to);

test('an hour-long track: sought to 45:00 it plays there within 150 ms, and after a 70 s pause it plays on', async t => {
  const { page } = await openAudio(t, { library: { [FILES[0]]: hour() } });
  await page.click('#play');
  await heard(page);
  // Each piece carries the encoder's padding: an hour and some 20 s.
  const duration = await page.evaluate(() => audio.duration);
  assert.ok(duration > 3600 && duration < 3660, `the track is an hour long: ${duration} s`);
  const seek = await seekTo(page, 45 * 60);
  t.diagnostic(`seek to 45:00 played after ${seek.ms.toFixed(0)} ms`);
  assert.ok(seek.ms < 150, `playing at 45:00 ${seek.ms.toFixed(0)} ms after the seek`);
  assert.ok(Math.abs(seek.at - 2700) < 1, `landed at ${seek.at}`);
  await heard(page, 2700);

  await page.click('#play');
  const paused = await state(page);
  assert.equal(paused.paused, true);
  await new Promise(r => setTimeout(r, 70_000));
  const before = await page.evaluate(() => audio.currentTime);
  assert.ok(Math.abs(before - paused.time) < 0.5, `the pause held the place: ${paused.time} then ${before}`);
  await page.click('#play');
  await heard(page, before);
  const s = await state(page);
  assert.equal(s.playing, true);
  assert.equal(s.button, '⏸');
  assert.equal(await page.evaluate(() => audio.error), null);
});

test('a skin chosen while a track plays shows within 1 s, and the track plays on', async t => {
  const { page } = await openAudio(t, { library: { [FILES[0]]: mp3Bytes(20, 440) }, skins: { 'brick-03.jpg': PHOTO } });
  await page.click('#play');
  await heard(page);
  const t0 = Date.now();
  await page.selectOption('#skin-select', 'brick-03');
  await page.waitForFunction(() => document.body.dataset.skin === 'brick-03'
    && document.documentElement.style.getPropertyValue('--skin-img').includes('brick-03'), null, { timeout: 1000 });
  t.diagnostic(`the skin showed after ${Date.now() - t0} ms`);
  const at = await page.evaluate(() => audio.currentTime);
  await heard(page, at);
  assert.equal((await state(page)).playing, true);
});

// Every type the file input takes, made here, and whether each browser decodes it. Chromium's
// Debian build and Firefox ESR (through the system's libavcodec) decode them all; a type a
// browser did not decode would be said here, and its file must then fail, not play.
const TYPES = [
  { ext: 'mp3', make: (wav, out) => execFileSync('lame', ['--quiet', '-b', '64', wav, out]) },
  { ext: 'm4a', make: (wav, out) => ffmpeg(wav, out, ['-c:a', 'aac']) },
  { ext: 'aac', make: (wav, out) => ffmpeg(wav, out, ['-c:a', 'aac', '-f', 'adts']) },
  { ext: 'ogg', make: (wav, out) => execFileSync('oggenc', ['--quiet', '-q', '0', '-o', out, wav]) },
  { ext: 'oga', make: (wav, out) => execFileSync('oggenc', ['--quiet', '-q', '0', '-o', out, wav]) },
  { ext: 'opus', make: (wav, out) => ffmpeg(wav, out, ['-c:a', 'libopus', '-f', 'opus']) },
  { ext: 'flac', make: (wav, out) => ffmpeg(wav, out, ['-c:a', 'flac']) },
  { ext: 'wav', make: (wav, out) => fs.copyFileSync(wav, out) },
  { ext: 'webm', make: (wav, out) => ffmpeg(wav, out, ['-c:a', 'libopus', '-f', 'webm']) },
].map(type => ({ ...type, decodes: { chromium: true, firefox: true }[BROWSER] }));
function ffmpeg(wav, out, args) { execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', wav, ...args, out]); }

test('an own file of every type the player takes plays when the browser decodes it', async t => {
  const wav = writeWav(path.join(scratch, 'tone.wav'), 3, 550, { rate: 44100 });
  const { page } = await openAudio(t, { library: { [FILES[0]]: mp3Bytes(4, 440) } });
  await page.waitForSelector('#play');
  const wrong = [];
  for (const [i, type] of TYPES.entries()) {
    const file = path.join(scratch, `own-${type.ext}.${type.ext}`);
    type.make(wav, file);
    await page.setInputFiles('#file', file);
    const got = await page.waitForFunction(n => {
      const li = document.querySelectorAll('.playlist li')[n];
      if (!li) return false;
      if (li.classList.contains('failed')) return 'failed';
      return li.classList.contains('on') && !audio.paused && audio.currentTime > 0.3 && audio.src.startsWith('blob:') && 'played';
    }, 6 + i, { timeout: 15_000 }).then(h => h.jsonValue()).catch(() => 'neither played nor failed');
    if (got === 'played') await heard(page, 0.3).catch(() => wrong.push(`${type.ext}: silent`));
    const want = type.decodes ? 'played' : 'failed';
    if (got !== want) wrong.push(`${type.ext}: ${got}, want ${want}`);
  }
  assert.deepEqual(wrong, []);
});
