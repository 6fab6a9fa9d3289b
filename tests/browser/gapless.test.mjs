// One library entry into the next, heard at the page's output: the next one is readied in the
// second element and takes over at the end of the first, so a tone that runs across the cut has
// no gap to speak of; with a crossfade set, the two sound together for its length; the name
// `audio` follows the element that plays now. The tones are 44.1 kHz WAV: an MP3 carries the
// encoder's padding at both ends, which the browsers play as silence.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openPlayer, AUTOPLAY, FIREFOX } from './harness.mjs';
import { wavBytes } from './tones.mjs';

// The bound on the gap between two entries, in ms.
const MAX_GAP_MS = 30;
const RATE = 44100;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lagoon-gapless-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));
// The player keeps its library key in a home of this file's own, not in the one the tests share.
const HOME = path.join(scratch, 'home');
const ENV = { HOME, XDG_CONFIG_HOME: path.join(HOME, '.config') };

// A music folder of WAV tones: [[file name, seconds, hz]]. A whole number of cycles per file
// keeps a tone of one pitch in phase across the cut.
function folder(name, tones) {
  const root = path.join(scratch, name);
  fs.mkdirSync(root, { recursive: true });
  for (const [file, seconds, hz] of tones) fs.writeFileSync(path.join(root, file), wavBytes(seconds, hz, { rate: RATE, amplitude: 16000 }));
  return root;
}

// A tap on the page's output, added once the graph exists: per block of 1024 samples its
// loudness and the strength of the tones asked for, and every run of silence that sound
// followed (the gaps), in samples.
async function tap(page, hzs) {
  await page.evaluate(async toneHz => {
    const ctx = lagoon.graph.ctx;
    const code = `registerProcessor('tap', class extends AudioWorkletProcessor {
      constructor(o) { super(); this.hzs = o.processorOptions.hzs; this.quiet = 0; this.heard = false; this.gaps = [];
        this.block = []; this.blocks = []; this.port.onmessage = () => this.port.postMessage({ gaps: this.gaps, blocks: this.blocks, rate: sampleRate }); }
      process(inputs) {
        const x = inputs[0][0];
        if (!x) return true;
        for (let i = 0; i < x.length; i++) {
          const v = x[i];
          if (Math.abs(v) < 0.005) this.quiet++;
          else { if (this.heard && this.quiet > 2) this.gaps.push(this.quiet); this.heard = true; this.quiet = 0; }
          this.block.push(v);
          if (this.block.length === 1024) { this.blocks.push(this.measure(this.block)); this.block = []; }
        }
        return true;
      }
      // [rms, strength of each tone]: the Goertzel filter's magnitude, scaled to the amplitude.
      measure(b) {
        let sum = 0;
        for (const v of b) sum += v * v;
        const out = [Math.sqrt(sum / b.length)];
        for (const hz of this.hzs) {
          const w = 2 * Math.PI * hz / sampleRate, c = 2 * Math.cos(w);
          let s1 = 0, s2 = 0;
          for (const v of b) { const s0 = v + c * s1 - s2; s2 = s1; s1 = s0; }
          out.push(2 * Math.sqrt(Math.max(0, s1 * s1 + s2 * s2 - c * s1 * s2)) / b.length);
        }
        return out;
      }
    });`;
    await ctx.audioWorklet.addModule(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
    const node = new AudioWorkletNode(ctx, 'tap', { numberOfOutputs: 1, processorOptions: { hzs: toneHz } });
    const sink = ctx.createGain();
    sink.gain.value = 0;
    lagoon.graph.guard.connect(node);
    node.connect(sink);
    sink.connect(ctx.destination);
    window.__tap = () => new Promise(resolve => { node.port.onmessage = e => resolve(e.data); node.port.postMessage(0); });
  }, hzs);
}
const heard = page => page.evaluate(() => window.__tap());

// The page on a library of the given tones, the first of them played from the view once the
// tap listens; `before` runs on the page first.
async function openLibrary(t, name, tones, { hzs, before } = {}) {
  const { page, player } = await openPlayer(t, { args: ['--music', folder(name, tones)], env: ENV, browserArgs: [AUTOPLAY] });
  await page.goto(player.address.replace('?demo&', '?'));
  await page.waitForFunction(n => document.querySelectorAll('#libRows li').length === n, tones.length);
  if (before) await before(page);
  await page.evaluate(() => lagoon.dispatch({ type: 'volume', volume: 100 }));
  // The graph exists from the first press on; the tap goes in before any sound.
  await page.evaluate(() => { lagoon.graph.ctx || window.ensureCtx(); });
  await tap(page, hzs ?? [tones[0][2]]);
  // Every element change as the page saw it: [the file now playing, window.audio is lagoon.decks.now].
  await page.evaluate(() => {
    window.__swaps = [];
    lagoon.decks.onSwap(now => window.__swaps.push([decodeURIComponent(now.src), now === window.audio]));
  });
  await page.click('#libRows li:nth-child(1) .libPlay');
  return page;
}
const current = page => page.evaluate(() => lagoon.state().entries.find(e => e.id === lagoon.state().current)?.name);
// Resolves once the last entry has ended (the first one's end is a moment of 'ended' too).
const lastEnded = (page, name, timeout) => page.waitForFunction(n => lagoon.state().status === 'ended'
  && lagoon.state().entries.find(e => e.id === lagoon.state().current)?.name === n, name, { timeout });

test('one entry runs into the next without a gap: a tone across the cut, measured at the output', async t => {
  const page = await openLibrary(t, 'gapless', [['01 first.wav', 2, 441], ['02 second.wav', 2, 441]]);
  // The first entry's element hears its end; the page's name follows the hand-over.
  await lastEnded(page, '02 second.wav', 15000);
  const got = await heard(page);
  const gaps = got.gaps.map(n => 1000 * n / got.rate);
  // An overlap shows as a block louder than the tone alone (two in phase would be twice as loud).
  const rms = got.blocks.map(b => b[0]).filter(v => v > 0.1), steady = rms[Math.floor(rms.length / 4)];
  console.log(`${FIREFOX ? 'firefox' : 'chromium'}: gaps at the cut (ms): ${gaps.map(g => g.toFixed(2)).join(', ') || 'none'}; `
    + `loudest block ${(Math.max(...rms.slice(1, -1)) / steady).toFixed(2)}× the tone alone`);
  // Sound from the start to the end: the tone played for about 4 s, with no run of silence in it
  // longer than the bound.
  const loud = got.blocks.filter(b => b[0] > 0.1).length * 1024 / got.rate;
  assert.ok(loud > 3.5, `the two tones sounded for ${loud.toFixed(2)} s`);
  assert.ok(gaps.every(g => g <= MAX_GAP_MS), `gaps of ${gaps.map(g => g.toFixed(1))} ms`);
  const swaps = await page.evaluate(() => window.__swaps);
  assert.equal(swaps.length, 1, 'one hand-over');
  assert.match(swaps[0][0], /02 second\.wav|\/music\//);
  assert.equal(swaps[0][1], true, 'window.audio names the element that plays now');
  assert.equal(await current(page), '02 second.wav');
});

// Two tones of different pitch: which of them sounds, block by block.
async function pitches(t, name, seconds, { crossfade }) {
  const page = await openLibrary(t, name, [['01 low.wav', 4, 441], ['02 high.wav', 4, 1764]], {
    hzs: [441, 1764],
    before: p => p.evaluate(n => lagoon.dispatch({ type: 'crossfade', seconds: n }), crossfade),
  });
  await lastEnded(page, '02 high.wav', 30000);
  const got = await heard(page);
  const both = got.blocks.filter(([, low, high]) => low > 0.05 && high > 0.05).length * 1024 / got.rate;
  return { page, got, both };
}

test('a crossfade of 2 s: both tones sound together for about 2 s, at an even level, and audio names the incoming one', async t => {
  const { page, got, both } = await pitches(t, 'fade', 4, { crossfade: 2 });
  assert.ok(both > 1.2 && both < 2.6, `both sounded for ${both.toFixed(2)} s`);
  // Equal power: the loudness across the fade stays within 3 dB of a tone on its own.
  const alone = got.blocks.find(([, low, high]) => low > 0.2 && high < 0.01)[0];
  const during = got.blocks.filter(([, low, high]) => low > 0.05 && high > 0.05).map(b => b[0]);
  assert.ok(during.every(v => v > alone / 1.5 && v < alone * 1.5), `loudness ${Math.min(...during).toFixed(3)}..${Math.max(...during).toFixed(3)} against ${alone.toFixed(3)}`);
  assert.ok(got.gaps.every(n => 1000 * n / got.rate <= MAX_GAP_MS));
  const swaps = await page.evaluate(() => window.__swaps);
  assert.deepEqual(swaps.map(s => s[1]), [true]);
  assert.equal(await current(page), '02 high.wav');
});

test('crossfade off (the default): the tones follow each other, together only for the moment of the cut', async t => {
  const { page, both } = await pitches(t, 'nofade', 4, { crossfade: 0 });
  assert.equal(await page.evaluate(() => lagoon.state().crossfade), 0);
  console.log(`${FIREFOX ? 'firefox' : 'chromium'}: without a crossfade both tones sounded in blocks of ${(1000 * both).toFixed(0)} ms`);
  // The blocks that hold the cut, and the few ms by which the next may start early on a busy
  // machine: nothing like the 2 s of a crossfade.
  assert.ok(both < 0.1, `both sounded for ${both.toFixed(3)} s`);
});
