// The audio engine on the page served by the real binary, in headless Chromium with real
// sound: the play button, the Web Audio graph, speed, equalizer, feature read-outs,
// the binaural generator and the visualizer.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openAudio, tone, state, level, heard, localSrc, recordConnections, FILES } from './audio-support.mjs';
import { PARAM_VALUE_FOLLOWS_AUTOMATION } from './harness.mjs';

test('three presses of play: entry 1 plays from the server, pauses, then goes on where it stopped', async t => {
  const { page, player } = await openAudio(t, { library: { [FILES[0]]: tone(4) } });
  let s = await state(page);
  assert.equal(s.button, '▶');
  assert.equal(s.playing, false);
  assert.equal(s.src, '');
  assert.equal(await page.evaluate(() => typeof ctx), 'undefined', 'no audio context before the first press');

  await page.click('#play');
  await heard(page);
  s = await state(page);
  assert.equal(s.button, '⏸');
  assert.equal(s.playing, true);
  assert.equal(s.src, localSrc(player, 1));
  assert.equal(s.current, 1);
  assert.equal(s.now, FILES[0] + ' — Island Morning — Kaya Roots');
  assert.equal(await page.evaluate(() => audio.isConnected), false, 'the audio element stays out of the document');

  await page.click('#play');
  // The button follows the element's pause event.
  await page.waitForFunction(() => audio.paused && document.getElementById('play').textContent === '▶');
  s = await state(page);
  assert.equal(s.button, '▶');
  assert.equal(s.playing, false);
  assert.equal(s.paused, true);
  const stopped = s.time;
  assert.ok(stopped > 0.2);

  await page.click('#play');
  await heard(page, stopped);
  s = await state(page);
  assert.equal(s.button, '⏸');
  assert.equal(s.src, localSrc(player, 1), 'the same track');
  assert.ok(s.time > stopped && s.time < stopped + 3, `went on from ${stopped}, now at ${s.time}`);
});

test('the graph: two sources, each with its level and fade, analyser, ten filters in band order, preamp and clip guard to the speakers; sliders moved earlier count', async t => {
  const { page } = await openAudio(t, { library: { [FILES[0]]: tone(3) }, init: [recordConnections] });
  const sliders = page.locator('.eq input');
  await sliders.nth(0).fill('5');
  await sliders.nth(4).fill('-3');
  await sliders.nth(9).fill('-12');
  assert.equal(await page.evaluate(() => window.eqNodes), undefined, 'no filters before the first sound');

  await page.click('#play');
  await heard(page);
  const graph = await page.evaluate(() => {
    // The element that plays now is deck 'a', the other one 'b'.
    const decks = [...lagoon.graph.decks].sort((x, y) => (y.element === audio) - (x.element === audio));
    const deck = n => decks.flatMap((d, i) => ['source', 'level', 'fade'].filter(k => d[k] === n).map(k => k + '.' + 'ab'[i]))[0];
    const name = n => n === ctx.destination ? 'destination' : n === analyser ? 'analyser'
      : deck(n) || (eqNodes.includes(n) ? 'eq' + eqNodes.indexOf(n)
      : Object.entries(lagoon.graph).find(([, v]) => v === n)?.[0] || n.constructor.name);
    return {
      filters: eqNodes.map(f => [f.type, f.frequency.value, f.gain.value, f.Q.value]),
      fft: analyser.fftSize, bins: analyser.frequencyBinCount,
      sourceOf: srcNode.mediaElement === audio && lagoon.graph.trackGain === decks[0].level,
      links: window.__links.map(l => name(l.from) + '>' + name(l.to)),
    };
  });
  assert.deepEqual(graph.filters, [
    ['lowshelf', 31, 5, 1], ['peaking', 62, 0, 1], ['peaking', 125, 0, 1], ['peaking', 250, 0, 1],
    ['peaking', 500, -3, 1], ['peaking', 1000, 0, 1], ['peaking', 2000, 0, 1], ['peaking', 4000, 0, 1],
    ['peaking', 8000, 0, 1], ['highshelf', 16000, -12, 1],
  ]);
  assert.equal(graph.fft, 256);
  assert.equal(graph.bins, 128);
  assert.ok(graph.sourceOf);
  assert.deepEqual(graph.links.sort(), [
    'analyser>eq0', 'eq0>eq1', 'eq1>eq2', 'eq2>eq3', 'eq3>eq4', 'eq4>eq5', 'eq5>eq6', 'eq6>eq7',
    'eq7>eq8', 'eq8>eq9', 'eq9>preamp', 'preamp>guardIn', 'guardIn>guard', 'guard>destination',
    'source.a>level.a', 'level.a>fade.a', 'fade.a>tracks', 'source.b>level.b', 'level.b>fade.b', 'fade.b>tracks', 'tracks>analyser',
  ].sort());

  // Once the graph exists a slider sets its own filter's gain and no other.
  await sliders.nth(3).fill('7');
  assert.deepEqual(await page.evaluate(() => eqNodes.map(f => f.gain.value)), [5, 0, 0, 7, -3, 0, 0, 0, 0, -12]);
  // Later presses build nothing new.
  await page.click('#play');
  await page.click('#play');
  assert.equal(await page.evaluate(() => window.__links.length), 21);
});

test('speed: the read-out shows two decimals, and a new source plays at the chosen rate', async t => {
  const { page } = await openAudio(t, { library: { [FILES[0]]: tone(3), [FILES[1]]: tone(3) } });
  assert.equal(await page.textContent('#speedVal'), '1.00×');
  for (const [value, shown] of [['0.5', '0.50×'], ['2', '2.00×'], ['1.25', '1.25×'], ['0.75', '0.75×'], ['1.5', '1.50×']]) {
    await page.fill('#speed', value);
    assert.equal(await page.textContent('#speedVal'), shown, `speed ${value}`);
    assert.equal(await page.evaluate(() => audio.playbackRate), Number(value), `rate at ${value}`);
  }
  await page.click('#play');
  await heard(page);
  assert.equal((await state(page)).rate, 1.5, 'entry 1 starts at the slider\'s rate');
  await page.click('.playlist li:nth-child(2)');
  await heard(page);
  const s = await state(page);
  assert.equal(s.current, 2);
  assert.equal(s.rate, 1.5, 'entry 2 starts at the slider\'s rate');
});

test('feature sliders show their value with a percent sign and build no audio context before the first sound', async t => {
  const { page } = await openAudio(t);
  const vals = page.locator('.fx + .val');
  assert.deepEqual(await vals.allTextContents(), ['30%', '45%', '60%', '75%']);
  const cases = [[0, '0', '0%'], [1, '100', '100%'], [2, '7', '7%'], [3, '42', '42%']];
  for (const [i, value] of cases) await page.locator('.fx').nth(i).fill(value);
  assert.deepEqual(await vals.allTextContents(), cases.map(c => c[2]));
  assert.equal(await page.evaluate(() => typeof ctx), 'undefined', 'no audio context for a feature slider');
});

test('binaural: 200 Hz to the left and 210 Hz to the right, past analyser and equalizer', async t => {
  const { page } = await openAudio(t, { init: [recordConnections] });
  const pairs = () => page.evaluate(() => {
    const links = window.__links;
    return bin && bin.map(osc => {
      const toGain = links.find(l => l.from === osc);
      const toMerger = links.find(l => l.from === toGain.to);
      const out = links.filter(l => l.from === toMerger.to).map(l => l.to === lagoon.graph.guardIn ? 'guard' : l.to.constructor.name);
      return { hz: osc.frequency.value, type: osc.type, gain: toGain.to.gain.value,
        merger: toMerger.to.constructor.name, input: toMerger.input, out };
    });
  });
  await page.click('#binBtn');
  assert.equal(await page.textContent('#binBtn'), 'Stop binaural 10Hz');
  const running = [
    { hz: 200, type: 'sine', gain: 0.06, merger: 'ChannelMergerNode', input: 0, out: ['guard'] },
    { hz: 210, type: 'sine', gain: 0.06, merger: 'ChannelMergerNode', input: 1, out: ['guard'] },
  ];
  assert.deepEqual((await pairs()).map(p => ({ ...p, gain: Math.round(p.gain * 100) / 100 })), running);
  assert.equal(await page.evaluate(() => window.__links.filter(l => l.to === analyser).length), 1,
    'only the media source feeds the analyser');

  // A running generator follows the sliders at once, its button too; play and pause leave it running.
  await page.fill('#carrier', '300');
  await page.fill('#beat', '4');
  await page.click('#play');
  await page.click('#play');
  assert.equal(await page.textContent('#binBtn'), 'Stop binaural 4Hz');
  await page.waitForTimeout(200);
  // (Where the parameter does not read back its glide, controls.test.mjs hears the retune.)
  if (PARAM_VALUE_FOLLOWS_AUTOMATION) assert.deepEqual((await pairs()).map(p => Math.round(p.hz)), [300, 304]);

  await page.click('#binBtn');
  assert.equal(await page.textContent('#binBtn'), 'Start binaural');
  assert.equal(await page.evaluate(() => bin), null);
  await page.click('#binBtn');
  assert.equal(await page.textContent('#binBtn'), 'Stop binaural 4Hz');
  assert.deepEqual((await pairs()).map(p => [p.hz, p.input]), [[300, 0], [304, 1]]);
});

// The visualizer's pixels: whether any bar is drawn, and the colour at the foot of bar 0.
const canvas = page => page.evaluate(() => {
  const c = document.getElementById('viz'), g = c.getContext('2d');
  const all = g.getImageData(0, 0, c.width, c.height).data;
  let drawn = false;
  for (let i = 3; i < all.length; i += 4) if (all[i]) { drawn = true; break; }
  return { drawn, foot: [...g.getImageData(5, c.height - 1, 1, 1).data] };
});
const rgb = page => page.evaluate(() => {
  const p = document.createElement('p');
  p.style.color = getComputedStyle(document.body).getPropertyValue('--a');
  document.body.append(p);
  const m = getComputedStyle(p).color.match(/\d+/g).slice(0, 3).map(Number);
  p.remove();
  return m;
});
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 6);

test('visualizer: idle pattern in the theme colour, one gradient and one style read per frame', async t => {
  const { page } = await openAudio(t, {
    library: { [FILES[0]]: tone(3) },
    init: [() => {
      window.__calls = { frames: 0, gradients: 0, styles: 0 };
      // The arrays that draw hands the analyser, one entry per distinct array.
      window.__buffers = new Set();
      let inDraw = false;
      const raf = window.requestAnimationFrame;
      window.requestAnimationFrame = cb => raf(now => {
        if (cb.name !== 'draw') return cb(now);
        window.__calls.frames++;
        inDraw = true;
        try { cb(now); } finally { inDraw = false; }
      });
      const bytes = AnalyserNode.prototype.getByteFrequencyData;
      AnalyserNode.prototype.getByteFrequencyData = function (a) {
        if (inDraw) window.__buffers.add(a);
        return bytes.call(this, a);
      };
      const grad = CanvasRenderingContext2D.prototype.createLinearGradient;
      CanvasRenderingContext2D.prototype.createLinearGradient = function () {
        window.__calls.gradients++;
        return grad.apply(this, arguments);
      };
      const cs = window.getComputedStyle;
      window.getComputedStyle = function () { window.__calls.styles++; return cs.apply(this, arguments); };
    }],
  });
  await page.waitForFunction(() => window.__calls.frames > 10);
  const calls = await page.evaluate(() => ({ ...window.__calls }));
  assert.ok(calls.gradients <= calls.frames + 1 && calls.gradients >= calls.frames - 1, JSON.stringify(calls));
  assert.ok(calls.styles <= calls.frames + 1, JSON.stringify(calls));

  // Idle bars stand at least a quarter of the height, so the foot of bar 0 is always painted.
  for (const theme of ['nord', 'hot-pink']) {
    await page.selectOption('#theme', theme);
    const want = await rgb(page);
    await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
    const { drawn, foot } = await canvas(page);
    assert.ok(drawn);
    assert.ok(near(foot.slice(0, 3), want) && foot[3] === 255, `${theme}: foot ${foot} against --a ${want}`);
  }

  // Playing: the live spectrum of a 440 Hz tone leaves most of the 64 bars empty.
  await page.click('#play');
  await heard(page);
  assert.ok(await level(page) > 0);
  await page.waitForFunction(() => {
    const c = document.getElementById('viz'), g = c.getContext('2d');
    const foot = g.getImageData(0, c.height - 1, c.width, 1).data;
    let empty = 0;
    for (let bar = 0; bar < 64; bar++) if (!foot[4 * Math.floor(bar * c.width / 64 + c.width / 128) + 3]) empty++;
    return empty > 32;
  });
  // The live frames so far all filled the same array, allocated once.
  assert.equal(await page.evaluate(() => window.__buffers.size), 1);
  // Paused: the idle pattern again, every bar painted at its foot.
  await page.click('#play');
  await page.waitForFunction(() => {
    const c = document.getElementById('viz'), g = c.getContext('2d');
    const foot = g.getImageData(0, c.height - 1, c.width, 1).data;
    for (let bar = 0; bar < 64; bar++) if (!foot[4 * Math.floor(bar * c.width / 64 + c.width / 128) + 3]) return false;
    return true;
  });
});

test('with an empty playlist a press sounds the demo chord through the analyser, and the next stops it', async t => {
  const { page } = await openAudio(t, { library: { [FILES[0]]: tone(3) }, init: [recordConnections] });
  await page.evaluate(() => lagoon.dispatch({ type: 'remove', ids: lagoon.state().entries.map(e => e.id) }));
  const chord = () => page.evaluate(() => demoOsc.map(o => {
    const gain = window.__links.find(l => l.from === o).to;
    return [o.type, o.frequency.value, Math.round(gain.gain.value * 100) / 100,
      window.__links.find(l => l.from === gain).to === analyser];
  }));
  const CHORD = [['triangle', 220, 0.05, true], ['sine', 277, 0.05, true], ['sine', 330, 0.05, true], ['sine', 440, 0.05, true]];
  await page.click('#play');
  assert.equal(await page.textContent('#play'), '⏸');
  assert.deepEqual(await chord(), CHORD);
  await page.waitForFunction(() => {
    const a = new Uint8Array(analyser.frequencyBinCount);
    analyser.getByteFrequencyData(a);
    return a.some(v => v > 0);
  });
  // A second chord replaces the first rather than adding to it.
  await page.evaluate(() => demoTone());
  assert.deepEqual(await chord(), CHORD);
  assert.equal((await state(page)).src, '', 'no track is asked for');

  await page.click('#play');
  assert.equal(await page.textContent('#play'), '▶');
  assert.deepEqual(await page.evaluate(() => demoOsc), []);
});
