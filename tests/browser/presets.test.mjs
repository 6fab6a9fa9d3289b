// Equalizer presets and level matching on the page served by the real binary: choosing a preset
// sets the ten sliders and the filters, a moved slider shows "Custom", the user's own presets are
// saved, remembered and deleted; and with the loudest preset and a +10 dB track gain nothing
// leaves the engine beyond full scale.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { openAudio, tone, fixtureFile, FILES } from './audio-support.mjs';

// A mono sine at nearly full scale, encoded by lame.
function loudTone(seconds, hz) {
  const rate = 22050, n = Math.round(seconds * rate), wav = Buffer.alloc(44 + 2 * n);
  wav.write('RIFF', 0); wav.writeUInt32LE(36 + 2 * n, 4); wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16); wav.writeUInt16LE(1, 20); wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24); wav.writeUInt32LE(2 * rate, 28); wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34); wav.write('data', 36); wav.writeUInt32LE(2 * n, 40);
  for (let i = 0; i < n; i++) wav.writeInt16LE(Math.round(29000 * Math.sin(2 * Math.PI * hz * i / rate)), 44 + 2 * i);
  const src = fixtureFile(`loud-${hz}.wav`, wav), out = src.replace(/\.wav$/, '.mp3');
  execFileSync('lame', ['--quiet', '-b', '64', src, out]);
  return fs.readFileSync(out);
}

const choose = (page, sel, value) => page.evaluate(([selector, v]) => {
  const el = document.querySelector(selector);
  el.value = v;
  el.dispatchEvent(new Event('change', { bubbles: true }));
}, [sel, value]);
const sliders = page => page.evaluate(() => [...document.querySelectorAll('.eq input')].map(el => +el.value));
const shown = page => page.evaluate(() => document.getElementById('preset').selectedOptions[0]?.textContent);

test('a preset sets the sliders and the filters; a moved slider shows Custom; the user\'s presets are kept', async t => {
  const { page } = await openAudio(t, { library: { [FILES[0]]: tone(5) } });
  assert.equal(await shown(page), 'Flat');
  const names = await page.evaluate(() => [...document.querySelectorAll('#preset option')].map(o => o.textContent));
  for (const n of ['Flat', 'Reggae', 'Dub', 'Bass boost', 'Treble boost', 'Vocal', 'Loudness', 'Rock', 'Classical'])
    assert.ok(names.includes(n), n);
  await page.click('#play');
  await page.waitForFunction(() => window.eqNodes);
  await choose(page, '#preset', 'Dub');
  const dub = [7, 6, 3, -1, -3, -3, -1, 1, 2, 2];
  assert.deepEqual(await sliders(page), dub);
  assert.deepEqual(await page.evaluate(() => eqNodes.map(f => f.gain.value)), dub);
  assert.equal(await shown(page), 'Dub');

  // One step up on the 1k slider, from the keyboard.
  await page.focus('.eq label:nth-child(6) input');
  await page.keyboard.press('ArrowUp');
  assert.equal((await sliders(page))[5], -2);
  assert.equal(await shown(page), 'Custom');

  // Saved under a name of the user's: listed under "Yours", chosen, remembered, deleted.
  await page.click('#savePreset');
  await page.keyboard.type('Flat');
  await page.click('#presetDialog button[value="save"]');
  assert.match(await page.evaluate(() => document.getElementById('presetProblem').textContent), /built-in/);
  assert.equal(await page.evaluate(() => document.getElementById('presetDialog').open), true, 'a built-in name is refused');
  await page.evaluate(() => { document.getElementById('presetName').value = ''; });
  await page.focus('#presetName');
  await page.keyboard.type('Late night');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.getElementById('presetDialog').open), false);
  assert.equal(await shown(page), 'Late night');
  assert.equal(await page.evaluate(() => document.querySelector('#preset optgroup option').textContent), 'Late night');
  await choose(page, '#preset', 'Flat');
  assert.deepEqual(await sliders(page), Array(10).fill(0));
  await page.reload();
  await page.waitForFunction(() => document.querySelector('#preset optgroup option'));
  await choose(page, '#preset', 'Late night');
  assert.deepEqual(await sliders(page), [7, 6, 3, -1, -3, -2, -1, 1, 2, 2], 'remembered after a reload');
  assert.equal(await page.evaluate(() => document.getElementById('deletePreset').disabled), false);
  await page.click('#deletePreset');
  assert.equal(await page.evaluate(() => document.querySelectorAll('#preset optgroup option').length), 0);
  assert.equal(await shown(page), 'Custom', 'the gains stay; they are no preset any more');
  assert.equal(await page.evaluate(() => document.getElementById('deletePreset').disabled), true);
});

// A sine as loud as the encoder keeps it, and the peak after the engine's guard while it plays
// with the preset that lifts it most and a +10 dB track gain.
test('the loudest preset and a +10 dB track gain stay at or under full scale', async t => {
  const { page } = await openAudio(t, { library: { [FILES[0]]: loudTone(4, 62) } });
  await page.click('#play');
  await page.waitForFunction(() => window.eqNodes && lagoon.state().status === 'playing');
  // The preset whose filters, after the preamp, lift 62 Hz the most.
  const loudest = await page.evaluate(() => {
    const names = [...document.querySelectorAll('#preset option')].filter(o => !o.disabled).map(o => o.value);
    const lift = name => {
      const sel = document.getElementById('preset');
      sel.value = name;
      sel.dispatchEvent(new Event('change'));
      const hz = new Float32Array([62]), mag = new Float32Array(1), ph = new Float32Array(1);
      let g = lagoon.graph.preamp.gain.value;
      for (const f of eqNodes) { f.getFrequencyResponse(hz, mag, ph); g *= mag[0]; }
      return g;
    };
    return names.map(n => [n, lift(n)]).sort((a, b) => b[1] - a[1])[0];
  });
  assert.ok(loudest[1] > 1, `a preset lifts the tone: ${loudest}`);
  await choose(page, '#preset', loudest[0]);
  await page.evaluate(() => lagoon.dispatch({ type: 'learn', updates: [{ id: lagoon.state().loaded, trackGain: 10 }] }));
  const peaks = await page.evaluate(() => new Promise(resolve => {
    const g = lagoon.graph, ctx = g.ctx;
    const tap = node => { const a = ctx.createAnalyser(); a.fftSize = 2048; node.connect(a); return a; };
    const before = tap(g.preamp), after = tap(g.guard), buf = new Float32Array(2048);
    const peak = [0, 0];
    const t0 = performance.now();
    (function frame() {
      [before, after].forEach((a, i) => { a.getFloatTimeDomainData(buf); for (const v of buf) peak[i] = Math.max(peak[i], Math.abs(v)); });
      if (performance.now() - t0 < 1500) requestAnimationFrame(frame);
      else resolve(peak);
    })();
  }));
  assert.ok(await page.evaluate(() => lagoon.graph.trackGain.gain.value) > 3, 'the track gain is applied');
  assert.ok(peaks[0] > 1, `without the guard it would clip: ${peaks[0]}`);
  assert.ok(peaks[1] <= 1, `after the guard: ${peaks[1]}`);
});
