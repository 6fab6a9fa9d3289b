// A long track in headless Chromium, served by a built binary:
//   node bench/seek.mjs [ROUNDS] [BINARY]      (5 rounds, build/release/lagoon-07-dub by default)
// Makes a 60-minute MP3 once (sox and lame, kept in build/bench/), puts it in a library folder
// as entry 1 and measures per round, each in a fresh player and page: a click on the entry to
// `playing`; a seek to 45:00 to `seeked` and to sound again, with where it landed; the server's
// peak resident memory (VmHWM) after the seek. Prints each round and the medians. Not part of the
// test suite: the figures depend on the machine.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { REPO, launchBrowser, spawnOnFreePort, stopGroup, AUTOPLAY } from '../tests/browser/harness.mjs';

const rounds = Number(process.argv[2] || 5);
const BIN = path.resolve(process.argv[3] || path.join(REPO, 'build/release/lagoon-07-dub'));
const ENTRY = 'island-morning-kaya-roots.mp3';
const SEEK_TO = 45 * 60;

const cache = path.join(REPO, 'build/bench');
const hour = path.join(cache, 'hour.mp3');
if (!fs.existsSync(hour)) {
  fs.mkdirSync(cache, { recursive: true });
  console.error('== making a 60-minute MP3 (sox, lame)');
  execFileSync('sh', ['-c', `sox -V1 -n -r 22050 -c 1 -b 16 -t wav - synth 3600 sine 440 vol 0.3 | lame --quiet -b 64 - '${hour}.tmp'`]);
  fs.renameSync(hour + '.tmp', hour);
}

// The binary in a scratch folder whose library holds the hour as entry 1; resolves once it listens.
async function serve() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lagoon-seek-'));
  fs.mkdirSync(path.join(dir, 'library'));
  fs.mkdirSync(path.join(dir, 'bin'));
  fs.symlinkSync(hour, path.join(dir, 'library', ENTRY));
  fs.symlinkSync('/bin/true', path.join(dir, 'bin', 'xdg-open'));
  const { child, port, exited } = await spawnOnFreePort(BIN, [], {
    cwd: dir, echoErrors: true,
    env: { ...process.env, PATH: `${dir}/bin:${process.env.PATH}`, MP3_LIBRARY_DIR: path.join(dir, 'library') },
  });
  return {
    origin: `http://127.0.0.1:${port}`,
    peakKiB: () => Number(/VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${child.pid}/status`, 'utf8'))[1]),
    stop: async () => { await stopGroup(child, exited); fs.rmSync(dir, { recursive: true, force: true }); },
  };
}

const median = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const browser = await launchBrowser({ args: [AUTOPLAY] });
const results = [];
try {
  for (let r = 0; r < rounds; r++) {
    const server = await serve();
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(server.origin + '/');
    const first = await page.evaluate(() => new Promise(resolve => {
      const t0 = performance.now();
      audio.addEventListener('playing', () => resolve(performance.now() - t0), { once: true });
      document.querySelector('.playlist li').click();
    }));
    await page.waitForFunction(() => audio.currentTime > 1);
    const seek = await page.evaluate(to => new Promise(resolve => {
      const t0 = performance.now();
      let seeked;
      audio.addEventListener('seeked', () => { seeked = performance.now() - t0; }, { once: true });
      const sound = () => {
        if (seeked === undefined || audio.paused) return;
        audio.removeEventListener('timeupdate', sound);
        resolve({ seeked, sound: performance.now() - t0, landed: audio.currentTime, seekable: audio.seekable.length ? audio.seekable.end(0) : 0 });
      };
      audio.addEventListener('timeupdate', sound);
      document.getElementById('seek').value = to;
      document.getElementById('seek').dispatchEvent(new Event('input'));
    }), SEEK_TO);
    const peak = server.peakKiB();
    await context.close();
    await server.stop();
    const row = { first, ...seek, peak };
    results.push(row);
    console.log(`round ${r + 1}: first sound ${first.toFixed(0)} ms, seek to 45:00: seeked ${seek.seeked.toFixed(0)} ms,`
      + ` sound ${seek.sound.toFixed(0)} ms, landed at ${seek.landed.toFixed(1)} s (seekable to ${seek.seekable.toFixed(0)} s),`
      + ` server peak ${peak} KiB`);
  }
} finally {
  await browser.close();
}
const m = k => median(results.map(x => x[k]));
console.log(`median: first sound ${m('first').toFixed(0)} ms, seeked ${m('seeked').toFixed(0)} ms, sound after the seek `
  + `${m('sound').toFixed(0)} ms, landed at ${m('landed').toFixed(1)} s, server peak ${m('peak')} KiB `
  + `(track ${(fs.statSync(hour).size / 1048576).toFixed(1)} MiB)`);
