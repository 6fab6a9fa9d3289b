// Seeking in a long track in headless Chromium, served by the release binary:
//   node bench/seek.mjs TRACK.mp3 ROUNDS
// The track is served as the first playlist entry. Each round, in a fresh browser context, prints
// "play <ms>" (from a click on the entry to `playing`) and "seek <ms> <ms>" (from setting the time
// to 45:00 to `seeked`, and to the time moving on past it). At the end "hwm <KiB> <KiB>": the
// server's peak resident size before the first round and after the last.
import fs from 'node:fs';
import { startPlayer, launchBrowser } from '../tests/browser/harness.mjs';

const [trackPath, roundsArg] = process.argv.slice(2);
const rounds = Number(roundsArg || 5);
const ENTRY = 'island-morning-kaya-roots.mp3';
const SEEK_TO = 45 * 60;
const hwm = pid => Number(/VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

const player = await startPlayer({ library: { [ENTRY]: fs.readFileSync(trackPath) } });
const browser = await launchBrowser({ args: ['--autoplay-policy=no-user-gesture-required'] });
try {
  const before = hwm(player.pid);
  for (let i = 0; i < rounds; i++) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(player.origin + '/', { waitUntil: 'load' });
    await page.evaluate(() => {
      const entry = document.querySelector('.playlist li:nth-child(1)');
      entry.addEventListener('click', () => { window.__clicked = performance.now(); }, { capture: true });
      audio.addEventListener('playing', () => { window.__playing ??= performance.now(); });
    });
    await page.click('.playlist li:nth-child(1)');
    await page.waitForFunction(() => window.__playing !== undefined, null, { timeout: 30_000 });
    const play = await page.evaluate(() => window.__playing - window.__clicked);
    const [seeked, moving] = await page.evaluate(to => new Promise((resolve, reject) => {
      const t0 = performance.now();
      let seekedAt;
      audio.addEventListener('seeked', () => { seekedAt = performance.now() - t0; }, { once: true });
      const poll = () => {
        if (seekedAt !== undefined && !audio.paused && audio.currentTime > to + 0.05) resolve([seekedAt, performance.now() - t0]);
        else if (performance.now() - t0 > 30_000) reject(new Error(`no seek: at ${audio.currentTime}`));
        else requestAnimationFrame(poll);
      };
      audio.currentTime = to;
      poll();
    }), SEEK_TO);
    console.log(`play ${play.toFixed(1)}`);
    console.log(`seek ${seeked.toFixed(1)} ${moving.toFixed(1)}`);
    await context.close();
  }
  console.log(`hwm ${before} ${hwm(player.pid)}`);
} finally {
  await browser.close();
  await player.stop();
}
