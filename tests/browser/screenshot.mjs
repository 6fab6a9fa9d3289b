// Refreshes screenshot.png at the repository root: the page as the built binary serves it at
// the address of the --screenshot hint, in headless Chromium, 1280 px wide (or WIDTH), the whole page.
// The repository's skins/ and library/ are the binary's first folders, so demo mode plays the
// first track and the visualizer shows its spectrum.
//   node tests/browser/screenshot.mjs [output.png [WIDTH]]
//   node tests/browser/screenshot.mjs screenshot-phone.png 390      (the phone-width one in the README)
import path from 'node:path';
import { startPlayer, launchBrowser, REPO } from './harness.mjs';

const out = process.argv[2] || path.join(REPO, 'screenshot.png');
const width = Number(process.argv[3] || 1280);
const player = await startPlayer({ env: { MP3_SKINS_DIR: path.join(REPO, 'skins'), MP3_LIBRARY_DIR: path.join(REPO, 'library') } });
const browser = await launchBrowser({ args: ['--autoplay-policy=no-user-gesture-required'] });
try {
  const page = await browser.newPage({ viewport: { width, height: 800 } });
  await page.goto(player.origin + '/?demo&skin=vinyl-05');
  // The skin photo, once its test load has finished, is the last thing to arrive.
  await page.waitForFunction(() => !document.getElementById('mp3-skin-css').textContent.trim()
    || document.documentElement.style.getPropertyValue('--skin-img') !== '');
  await page.evaluate(() => document.fonts.ready);
  // Let demo mode start the track (400 ms) and the progress line and the bars move.
  await page.waitForTimeout(2500);
  // A window as tall as the page, so a fixed skin picker sits at its bottom right.
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  await page.setViewportSize({ width, height });
  await page.screenshot({ path: out, fullPage: true });
  console.log(`wrote ${out}`);
} finally {
  await browser.close();
  await player.stop();
}
