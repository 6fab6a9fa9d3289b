// Taking a large music folder through the folder input, in headless Chromium on the built binary:
//   node bench/ownmusic.mjs [FILES]        (default 2000; LAGOON_BIN names the binary)
// Makes FILES small MP3s with ID3v2.3 tags (one lame encoding, tags written here) in folders of
// 100, takes them and prints:
//   shown <ms>      change event to the first frame after the entries were put in the list
//   tags <ms>       change event to every file's tags read
//   durations <ms>  change event to every entry showing its duration
//   frame-max <ms>, frame-median <ms>, frame-p99 <ms>, frames-over-16 <n>
//                   main-thread task time (script, style, layout, paint: an upper bound of the
//                   script time) per visualizer frame from the change until the tags were read,
//                   while the list is scrolled, from a devtools timeline trace
//   script-max <ms>, script-p99 <ms>, script-over-16 <n>
//                   the part of it that is JavaScript (event, timer, message, frame callbacks)
//   frame-gap-median <ms>, frame-gap-p99 <ms>
//                   time from one visualizer frame to the next meanwhile
//   idle-..., scroll-...
//                   the same for the page before taking anything, and for scrolling the list
//                   once every tag is read
//   heap <MiB>, renderer <MiB>
//                   JS heap after a collection, and the renderer's resident size, above the same
//                   page before taking anything
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startPlayer, launchBrowser } from '../tests/browser/harness.mjs';
import { mp3Bytes } from '../tests/browser/tones.mjs';

const COUNT = Number(process.argv[2] || 2000);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lagoon-bench-own-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

// One second of a tone, encoded once.
const mp3 = mp3Bytes(1, 440, { amplitude: 9000 });

const ss = v => [(v >> 21) & 0x7F, (v >> 14) & 0x7F, (v >> 7) & 0x7F, v & 0x7F];
const frame = (id, text) => {
  const d = Buffer.concat([Buffer.from([1, 0xFF, 0xFE]), Buffer.from(text, 'utf16le'), Buffer.from([0, 0])]);
  const h = Buffer.alloc(10); h.write(id, 0, 'latin1'); h.writeUInt32BE(d.length, 4);
  return Buffer.concat([h, d]);
};
const root = path.join(dir, 'Music');
for (let i = 0; i < COUNT; i++) {
  const album = path.join(root, `Album ${String(Math.floor(i / 100)).padStart(2, '0')}`);
  fs.mkdirSync(album, { recursive: true });
  const track = (i % 100) + 1;
  const body = Buffer.concat([frame('TIT2', `Song ${i} · Dub`), frame('TPE1', `Artist ${i % 37}`), frame('TRCK', String(track)), Buffer.alloc(256)]);
  const tag = Buffer.concat([Buffer.from('ID3'), Buffer.from([3, 0, 0]), Buffer.from(ss(body.length)), body]);
  // Names in reverse of track order, so the tags move every entry once.
  fs.writeFileSync(path.join(album, `${String(101 - track).padStart(3, '0')} file.mp3`), Buffer.concat([tag, mp3]));
}

function descendants(pid) {
  const rows = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,rss=,args=']).toString().trim().split('\n')
    .map(l => l.trim().split(/\s+/)).map(([p, pp, rss, ...args]) => ({ pid: +p, ppid: +pp, rss: +rss, args: args.join(' ') }));
  const out = [], todo = [pid];
  while (todo.length) {
    const p = todo.pop();
    for (const r of rows) if (r.ppid === p) { out.push(r); todo.push(r.pid); }
  }
  return out;
}
const rendererKiB = () => Math.max(0, ...descendants(process.pid).filter(r => r.args.includes('--type=renderer')).map(r => r.rss));

const SCRIPT = new Set(['FunctionCall', 'EvaluateScript', 'TimerFire', 'FireAnimationFrame', 'EventDispatch',
  'HandlePostMessage', 'RunMicrotasks', 'FireIdleCallback', 'v8.callFunction', 'v8.run', 'V8.Execute']);
// Per frame: the renderer main thread's task time between one animation frame and the next.
function perFrame(trace) {
  const events = trace.traceEvents;
  const main = events.find(e => e.name === 'thread_name' && e.args.name === 'CrRendererMain' &&
    events.some(f => f.pid === e.pid && f.tid === e.tid && f.name === 'FireAnimationFrame'));
  const mine = events.filter(e => e.pid === main.pid && e.tid === main.tid);
  const frames = mine.filter(e => e.name === 'FireAnimationFrame').map(e => e.ts).sort((a, b) => a - b);
  const tasks = mine.filter(e => e.name === 'RunTask' && e.ph === 'X');
  // Script alone: the JavaScript entry points, nested ones merged into their outer one.
  const script = [];
  for (const e of mine.filter(x => x.ph === 'X' && SCRIPT.has(x.name)).sort((x, y) => x.ts - y.ts)) {
    const last = script.at(-1);
    if (last && e.ts <= last.ts + last.dur) last.dur = Math.max(last.dur, e.ts + e.dur - last.ts);
    else script.push({ ts: e.ts, dur: e.dur });
  }
  const within = (list, a, b) => list.reduce((sum, k) => sum + Math.max(0, Math.min(k.ts + k.dur, b) - Math.max(k.ts, a)), 0) / 1000;
  const out = [], js = [];
  for (let i = 0; i + 1 < frames.length; i++) {
    out.push(within(tasks, frames[i], frames[i + 1]));
    js.push(within(script, frames[i], frames[i + 1]));
  }
  out.sort((a, b) => a - b);
  out.script = js.sort((a, b) => a - b);
  out.gaps = frames.slice(1).map((ts, i) => (ts - frames[i]) / 1000).sort((a, b) => a - b);
  return out;
}
const report = (name, ms) => {
  console.log(`${name}frames ${ms.length}`);
  console.log(`${name}frame-max ${ms.at(-1).toFixed(2)}`);
  console.log(`${name}frame-median ${ms[Math.floor(ms.length / 2)].toFixed(2)}`);
  console.log(`${name}frame-p99 ${ms[Math.floor(ms.length * 0.99)].toFixed(2)}`);
  console.log(`${name}frames-over-16 ${ms.filter(v => v > 16).length}`);
  console.log(`${name}script-max ${ms.script.at(-1).toFixed(2)}`);
  console.log(`${name}script-p99 ${ms.script[Math.floor(ms.script.length * 0.99)].toFixed(2)}`);
  console.log(`${name}script-over-16 ${ms.script.filter(v => v > 16).length}`);
  console.log(`${name}frame-gap-median ${ms.gaps[Math.floor(ms.gaps.length / 2)].toFixed(2)}`);
  console.log(`${name}frame-gap-p99 ${ms.gaps[Math.floor(ms.gaps.length * 0.99)].toFixed(2)}`);
};
// Scrolls the list down and up once, in steps.
async function scroll(page) {
  for (let i = 0; i < 10; i++) { await page.mouse.wheel(0, 400); await page.waitForTimeout(30); }
  for (let i = 0; i < 10; i++) { await page.mouse.wheel(0, -300); await page.waitForTimeout(30); }
}

const player = await startPlayer();
const browser = await launchBrowser({ args: ['--autoplay-policy=no-user-gesture-required'] });
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(player.origin + '/?theme=rainbow', { waitUntil: 'load' });
  await page.waitForTimeout(1000);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find(m => m.name === 'JSHeapUsedSize').value;
  };
  const heap0 = await heap(), rss0 = rendererKiB();

  await page.evaluate(() => {
    window.__t = {};
    addEventListener('change', () => {
      window.__t.change = performance.now();
      requestAnimationFrame(() => setTimeout(() => { window.__t.shown = performance.now(); }));
      const poll = setInterval(() => {
        // Every entry's duration known (the list draws only those in view).
        const d = lagoon.state().entries.filter(e => e.kind === 'taken');
        if (d.length && d.every(e => e.duration)) { window.__t.durations = performance.now(); clearInterval(poll); }
      }, 50);
    }, true);
    new MutationObserver(() => {
      if ('tagsRead' in document.body.dataset && !window.__t.tags) window.__t.tags = performance.now();
    }).observe(document.body, { attributes: true });
  });
  const CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline'];
  // The same page idle, for comparison: the visualizer's own frames under this machine's load.
  await browser.startTracing(page, { categories: CATEGORIES });
  await page.waitForTimeout(3000);
  const idle = perFrame(JSON.parse((await browser.stopTracing()).toString()));
  await browser.startTracing(page, { categories: CATEGORIES });
  await page.setInputFiles('#folder', root);
  await page.waitForFunction(() => window.__t.shown);
  // Scroll the list up and down while the tags are read.
  const box = await page.locator('.playlist').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + Math.min(box.height, 300) / 2);
  while (!(await page.evaluate(() => window.__t.tags))) await scroll(page);
  const trace = JSON.parse((await browser.stopTracing()).toString());
  // Scrolling alone once everything is read, for comparison.
  await browser.startTracing(page, { categories: CATEGORIES });
  for (let i = 0; i < 4; i++) await scroll(page);
  const scrolled = perFrame(JSON.parse((await browser.stopTracing()).toString()));
  await page.waitForFunction(() => window.__t.durations, null, { timeout: 600000 });
  const t = await page.evaluate(() => window.__t);
  if (await page.evaluate(() => lagoon.state().entries.filter(e => e.kind === 'taken').length) !== COUNT) throw new Error('not every file became an entry');

  await page.waitForTimeout(3000);
  const heap1 = await heap(), rss1 = rendererKiB();
  console.log(`files ${COUNT}`);
  console.log(`shown ${(t.shown - t.change).toFixed(1)}`);
  console.log(`tags ${(t.tags - t.change).toFixed(1)}`);
  console.log(`durations ${(t.durations - t.change).toFixed(1)}`);
  report('', perFrame(trace));
  report('idle-', idle);
  report('scroll-', scrolled);
  console.log(`heap ${((heap1 - heap0) / 1048576).toFixed(1)}`);
  console.log(`renderer ${((rss1 - rss0) / 1024).toFixed(1)}`);
} finally {
  await browser.close();
  await player.stop();
}
