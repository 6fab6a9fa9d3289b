// Readable in every theme: axe-core and measured WCAG AA contrast of every text, in each of the
// twenty themes with the skin layer as served and with it removed, and over every shipped photo.
// The checks walk whatever texts and controls the page has, so controls added later are covered.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startPlayer, launchBrowser, REPO } from './harness.mjs';
import { THEMES } from './themes-table.mjs';
import { axeViolations, contrasts } from './readable.mjs';

const WIDTH = 1280;
let player;
let browser;
before(async () => {
  // The shipped photos, so that text over the photo is measured on each of them.
  player = await startPlayer({ env: { MP3_SKINS_DIR: path.join(REPO, 'skins') } });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await player?.stop();
});

// Demo mode, for its progress line; a window as tall as the page, so every text is in view.
async function open(t, target = '/?demo&skin=vinyl-05') {
  const context = await browser.newContext({ viewport: { width: WIDTH, height: 900 } });
  t.after(() => context.close());
  const page = await context.newPage();
  await page.goto(player.origin + target);
  await page.waitForFunction(() => document.body.dataset.skin && document.getElementById('mp3prog')?.textContent);
  // No track is reachable here: each entry fails and hands over to the next, until the last one
  // stops the list. Measured only then, when the page holds still.
  await page.waitForFunction(() => { const s = lagoon.state(); return s.status === 'failed' && s.current === s.entries.at(-1).id; },
    null, { timeout: 30000 });
  await page.setViewportSize({ width: WIDTH, height: await page.evaluate(() => document.documentElement.scrollHeight) });
  return page;
}

const skinLayer = (page, on) => page.evaluate(v => { document.getElementById('mp3-skin-css').disabled = !v; }, on);
const fmt = r => `${r.what} ${r.ratio.toFixed(2)} < ${r.need}`;

test('every theme, with and without the skin layer, has no axe-core violation and every text reads at AA', async t => {
  const page = await open(t);
  const wrong = [];
  const worst = {};
  for (const theme of THEMES) {
    await page.selectOption('#theme', theme);
    for (const skin of [true, false]) {
      const view = `${theme} ${skin ? 'with' : 'without'} skin layer`;
      await skinLayer(page, skin);
      // A hovered entry besides the current one; then a pad held down.
      await page.hover('.playlist li:not(.on)');
      const measured = await contrasts(page);
      const pad = await page.locator('.pad').first().boundingBox();
      await page.mouse.move(pad.x + pad.width / 2, pad.y + pad.height / 2);
      await page.mouse.down();
      measured.push(...(await contrasts(page, { scope: '.pad' })).map(r => ({ ...r, what: 'pressed ' + r.what })));
      await page.mouse.up();
      for (const r of measured) {
        if (r.ratio < r.need) wrong.push(`${view}: ${fmt(r)}`);
        if (!worst[r.need] || r.ratio < worst[r.need].ratio) worst[r.need] = { ...r, view };
      }
      await page.mouse.move(0, 0);
      wrong.push(...(await axeViolations(page)).map(v => `${view}: ${v}`));
    }
  }
  t.diagnostic(Object.values(worst).map(w => `worst ${w.view}: ${w.what} ${w.ratio.toFixed(2)}`).join('; '));
  assert.deepEqual(wrong, []);
});

// Text lies straight on photo and veil only in the header; in main each panel lays its own dark
// film over both, and the first test measures that on the default photo.
test('the header text reads at AA over every photo of the catalogue', async t => {
  const page = await open(t, '/?demo&theme=rainbow&skin=vinyl-05');
  const skins = await page.evaluate(() => window.MP3_SKINS);
  const wrong = [];
  const worst = {};
  for (const skin of skins) {
    await page.evaluate(async n => {
      window.mp3ApplySkin(n);
      while (document.body.dataset.skin !== n) await new Promise(r => setTimeout(r, 10));
      const url = getComputedStyle(document.documentElement).getPropertyValue('--skin-img').slice(5, -2);
      const img = new Image();
      img.src = url;
      await img.decode().catch(() => {});
      await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
    }, skin);
    for (const r of await contrasts(page, { scope: 'header' })) {
      if (r.ratio < r.need) wrong.push(`${skin}: ${fmt(r)}`);
      if (!worst[r.need] || r.ratio < worst[r.need].ratio) worst[r.need] = { ...r, skin };
    }
  }
  t.diagnostic(Object.values(worst).map(w => `worst ${w.skin}: ${w.what} ${w.ratio.toFixed(2)}`).join('; '));
  assert.deepEqual(wrong, []);
});
