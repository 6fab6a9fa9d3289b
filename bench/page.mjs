// The page's cost in headless Chromium, served by the release binary:
//   node bench/page.mjs LOADS FRAMES
// prints lines "fcp <ms>", "load <ms>" (one per fresh load) and "draw <ms>" (one per frame
// of the visualizer with the first track playing), then the same frames with every dub effect
// on: "dubdraw <ms>" per frame and "dubscript <ms>", all of the page's script time (timers and
// key handlers too, from Chromium's own count) divided by the frames, for bench/run.sh to take
// medians of.
import fs from 'node:fs';
import path from 'node:path';
import { REPO, startPlayer, launchBrowser } from '../tests/browser/harness.mjs';

const loads = Number(process.argv[2] || 10);
const frames = Number(process.argv[3] || 300);
const TRACK = 'island-morning-kaya-roots.mp3';
const QUERY = '/?demo&theme=rainbow&skin=vinyl-05';

// Times every animation-frame callback named draw, the visualizer's.
function timeDraw() {
  const raf = window.requestAnimationFrame.bind(window);
  window.__drawMs = [];
  window.requestAnimationFrame = cb => raf(cb.name !== 'draw' ? cb : ts => {
    const t0 = performance.now();
    cb(ts);
    window.__drawMs.push(performance.now() - t0);
  });
}

const player = await startPlayer({ library: { [TRACK]: fs.readFileSync(path.join(REPO, 'library', TRACK)) } });
const browser = await launchBrowser({ args: ['--autoplay-policy=no-user-gesture-required'] });
try {
  for (let i = 0; i < loads; i++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    const page = await context.newPage();
    await page.goto(player.origin + QUERY, { waitUntil: 'load' });
    const { fcp, load } = await page.evaluate(() => new Promise(resolve => {
      const nav = performance.getEntriesByType('navigation')[0];
      const paint = () => performance.getEntriesByName('first-contentful-paint')[0];
      const done = () => resolve({ fcp: paint().startTime, load: nav.loadEventStart });
      if (paint()) done();
      else new PerformanceObserver(() => paint() && done()).observe({ type: 'paint', buffered: true });
    }));
    console.log(`fcp ${fcp.toFixed(2)}`);
    console.log(`load ${load.toFixed(2)}`);
    await context.close();
  }

  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.addInitScript(timeDraw);
  const page = await context.newPage();
  await page.goto(player.origin + QUERY, { waitUntil: 'load' });
  // The demo starts the first track 400 ms after load; wait until its sound reaches the analyser.
  await page.waitForFunction(() => {
    if (typeof audio === 'undefined' || audio.paused || audio.currentTime < 0.3 || !analyser) return false;
    const b = new Uint8Array(analyser.frequencyBinCount);
    analyser.getByteFrequencyData(b);
    return b.some(v => v > 0);
  }, null, { timeout: 20000 });
  const ms = await page.evaluate(n => new Promise(resolve => {
    window.__drawMs.length = 0;
    const poll = () => (window.__drawMs.length >= n ? resolve(window.__drawMs.slice(0, n)) : setTimeout(poll, 50));
    poll();
  }), frames);
  for (const v of ms) console.log(`draw ${v.toFixed(4)}`);

  // Every effect on: Echo and the rhythm guide switched on, the held pads held by their keys
  // (throw, chop, bass drop, siren, spring), and a horn stab every half second.
  await page.click('.pad:nth-child(4)');
  await page.click('.pad:nth-child(1)');
  for (const key of ['2', '3', '5', '7', '8']) await page.keyboard.down(key);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const scriptSeconds = async () => (await cdp.send('Performance.getMetrics')).metrics.find(m => m.name === 'ScriptDuration').value;
  let stabbing = true;
  const stabs = (async () => { while (stabbing) { await page.keyboard.press('6'); await new Promise(r => setTimeout(r, 500)); } })();
  await page.evaluate(() => { window.__drawMs.length = 0; });
  const before = await scriptSeconds();
  const dub = await page.evaluate(n => new Promise(resolve => {
    const poll = () => (window.__drawMs.length >= n ? resolve(window.__drawMs.slice(0, n)) : setTimeout(poll, 50));
    poll();
  }), frames);
  const after = await scriptSeconds();
  stabbing = false;
  await stabs;
  if (!dub.length || !(await page.evaluate(() => window.lagoonDub.unit))) throw new Error('the dub unit never went in');
  for (const v of dub) console.log(`dubdraw ${v.toFixed(4)}`);
  console.log(`dubscript ${((after - before) * 1000 / dub.length).toFixed(4)}`);
  await context.close();
} finally {
  await browser.close();
  await player.stop();
}
