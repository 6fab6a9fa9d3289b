// First contentful paint of the player's page beside a trivial page served the same way, in one
// run of headless Chromium:
//   node bench/paint.mjs [LOADS] [TRACE.json]
// The page comes from the player binary ($LAGOON_BIN, else build/dev/lagoon-07-dub); the trivial
// page from bench/bareloop.c built with that page in place of the player's, so both answers have
// the player's exact header and come through the same kind of one-request loop. Each round loads
// both once, each in a fresh browser context (a fresh renderer, nothing cached), alternating
// which goes first; LOADS rounds (20 unless told). Prints the median, range and ratio, and with
// TRACE.json writes a trace of one more load of the player's page and sums its main-thread work
// and raster before the paint, by kind. With $PAINT_BEFORE, the path of another build of the
// player (an earlier commit's, say), its page is loaded in the same rounds too, so a change is
// measured against what it changes under the same load. Needs cc, chromium and the repository's
// node_modules.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { REPO, AUTOPLAY, startPlayer, launchBrowser, spawnOnFreePort, stopGroup } from '../tests/browser/harness.mjs';

const loads = Number(process.argv[2] || 20);
const traceFile = process.argv[3];
const QUERY = '/?demo&theme=rainbow&skin=vinyl-05';
const TRIVIAL = '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<title>Trivial</title>\n</head>\n'
  + '<body>\n<p>A trivial page.</p>\n</body>\n</html>\n';

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lagoon-paint-'));
fs.writeFileSync(path.join(work, 'trivial.html'), TRIVIAL);
execFileSync('cc', ['-O2', `-DPAGE_FILE="${path.join(work, 'trivial.html')}"`, `-DPHOTO_FILE="${path.join(REPO, 'assets/vinyl-05.jpg')}"`,
  '-o', path.join(work, 'bareloop'), path.join(REPO, 'bench/bareloop.c')]);

async function startTrivial() {
  for (let attempt = 0; attempt < 20; attempt++) {
    const port = 20000 + Math.floor(Math.random() * 30000);
    const child = spawn(path.join(work, 'bareloop'), [String(port)], { stdio: 'ignore' });
    const failed = await new Promise(resolve => {
      child.once('exit', () => resolve(true));
      setTimeout(() => resolve(false), 200);
    });
    if (!failed) return { origin: `http://127.0.0.1:${port}`, stop: () => child.kill('SIGTERM') };
  }
  throw new Error('bench: the trivial server found no free port');
}

// Another build of the player, in a scratch folder of its own.
async function startBefore(bin) {
  const run = fs.mkdtempSync(path.join(work, 'before-'));
  const { child, port, exited } = await spawnOnFreePort(path.resolve(bin), [], { cwd: run, env: process.env });
  return { origin: `http://127.0.0.1:${port}`, stop: () => stopGroup(child, exited) };
}

// Milliseconds from navigation start to the first contentful paint, in a fresh context.
async function paintOf(browser, url, trace) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  try {
    const page = await context.newPage();
    if (trace) {
      await browser.startTracing(page, { path: trace, categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline',
        'blink', 'blink.user_timing', 'loading', 'cc', 'viz', 'gpu', 'benchmark'] });
    }
    await page.goto(url, { waitUntil: 'load' });
    const fcp = await page.evaluate(() => new Promise(resolve => {
      const paint = () => performance.getEntriesByName('first-contentful-paint')[0];
      if (paint()) resolve(paint().startTime);
      else new PerformanceObserver(() => paint() && resolve(paint().startTime)).observe({ type: 'paint', buffered: true });
    }));
    if (trace) {
      await page.waitForTimeout(300);
      await browser.stopTracing();
    }
    return fcp;
  } finally {
    await context.close();
  }
}

// The trace's work before the first contentful paint, by kind: main-thread tasks of the page's
// renderer (parse, script, style, layout, paint) and the raster and draw that the paint waited for.
function summarize(file) {
  const data = JSON.parse(fs.readFileSync(file, 'utf8'));
  const events = data.traceEvents || data;
  const fcp = events.find(e => e.name === 'firstContentfulPaint');
  if (!fcp) return 'no first contentful paint in the trace';
  // The navigation the paint belongs to (a new context also starts one for its blank page).
  const id = fcp.args?.data?.navigationId;
  const start = events.find(e => e.name === 'navigationStart' && e.args?.data?.navigationId === id)?.ts ?? fcp.ts;
  const KINDS = { ParseHTML: 'parse HTML', EvaluateScript: 'run scripts', UpdateLayoutTree: 'style', Layout: 'layout',
    Paint: 'paint', RasterTask: 'raster (all workers)', 'DirectRenderer::DrawFrame': 'draw (compositor)', 'Decode Image': 'image decode' };
  const sums = {};
  for (const e of events) {
    if (e.ph !== 'X' || !KINDS[e.name] || e.ts < start || e.ts > fcp.ts) continue;
    sums[KINDS[e.name]] = (sums[KINDS[e.name]] || 0) + e.dur / 1000;
  }
  return [`trace: first contentful paint ${((fcp.ts - start) / 1000).toFixed(1)} ms after navigation start; before it:`,
    ...Object.entries(sums).sort((a, b) => b[1] - a[1]).map(([k, ms]) => `  ${k.padEnd(22)} ${ms.toFixed(1)} ms`)].join('\n');
}

const median = a => { const s = [...a].sort((x, y) => x - y); return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };
const player = await startPlayer();
const trivial = await startTrivial();
const before = process.env.PAINT_BEFORE ? await startBefore(process.env.PAINT_BEFORE) : null;
const browser = await launchBrowser({ args: [AUTOPLAY] });
try {
  const pages = { player: player.origin + QUERY, trivial: trivial.origin + '/' };
  if (before) pages.before = before.origin + QUERY;
  const names = Object.keys(pages), got = Object.fromEntries(names.map(n => [n, []]));
  // A warm-up round, not counted: the first load of a browser pays for its own start.
  for (const url of Object.values(pages)) await paintOf(browser, url);
  for (let i = 0; i < loads; i++) {
    // Each page goes first in turn.
    for (let k = 0; k < names.length; k++) {
      const which = names[(i + k) % names.length];
      got[which].push(await paintOf(browser, pages[which]));
    }
  }
  for (const [which, ms] of Object.entries(got)) {
    console.log(`${which.padEnd(8)} first contentful paint: median ${median(ms).toFixed(1)} ms, range ${Math.min(...ms).toFixed(1)}..${Math.max(...ms).toFixed(1)} ms over ${ms.length} loads`);
  }
  console.log(`ratio    player / trivial: ${(median(got.player) / median(got.trivial)).toFixed(2)}`);
  if (before) console.log(`ratio    before / trivial: ${(median(got.before) / median(got.trivial)).toFixed(2)}`);
  if (traceFile) {
    await paintOf(browser, pages.player, traceFile);
    console.log(summarize(traceFile));
  }
} finally {
  await browser.close();
  trivial.stop();
  await before?.stop();
  await player.stop();
  fs.rmSync(work, { recursive: true, force: true });
}
