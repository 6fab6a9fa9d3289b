// The dub effects unit, the page's own factory rendered in an OfflineAudioContext in the headless
// browser, measured on known inputs the way a listener would hear them.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openAudio, tone, heard, recordConnections, FILES } from './audio-support.mjs';
import { openDesk, render, rms, db, amplitude, arrival, pitch, fundamental, onsets, lows, highs } from './dub-support.mjs';

const page = t => openDesk(t);
const near = (got, want, tol, what) => assert.ok(Math.abs(got - want) <= tol, `${what}: ${got}, want ${want} ± ${tol}`);
const rules = (p, name, ...args) => p.evaluate(([rule, values]) => window.lagoonDub[rule](...values), [name, args]);

test('at rest, and after every effect has been let go and has died away, the output is the input sample for sample', async t => {
  const p = await page(t);
  const rest = await render(p, { seconds: 1, input: { kind: 'noise' }, both: true });
  for (const [name, ch] of [['left', rest.out], ['right', rest.right]]) {
    const wrong = ch.findIndex((v, i) => v !== rest.input[i]);
    assert.equal(wrong, -1, `${name} channel differs first at sample ${wrong}`);
  }
  // Every held effect pressed and released, the rest switched on and off again.
  const calls = [[0.1, 'chop', true], [0.1, 'bassDrop', true], [0.1, 'dubThrow', true], [0.1, 'spring', true],
    [0.1, 'echo', true], [0.1, 'guide', true], [0.3, 'chop', false], [0.3, 'bassDrop', false],
    [0.3, 'dubThrow', false], [0.3, 'spring', false], [0.3, 'echo', false], [0.3, 'guide', false]];
  const after = await render(p, { seconds: 14, input: { kind: 'noise' }, calls });
  const tail = after.out.subarray(13 * 44100);
  const diff = tail.reduce((m, v, i) => Math.max(m, Math.abs(v - after.input[13 * 44100 + i])), 0);
  assert.ok(diff < 1e-4, `13 s after release the output is within ${diff} of the input`);
});

test('echo: repeats at the tempo\'s dotted eighth, each the slider\'s feedback times the one before', async t => {
  const p = await page(t);
  for (const [bpm, v] of [[75, 20], [75, 45], [75, 80], [100, 45]]) {
    const D = await rules(p, 'echoTime', bpm), fb = await rules(p, 'echoFeedback', v), send = await rules(p, 'echoSend', v);
    const at = 0.1, len = 0.03;
    const { out } = await render(p, { seconds: 0.2 + 5 * D, input: { kind: 'bursts', hz: 1000, at: [at], length: len },
      calls: [[0, 'setTempo', bpm], [0, 'setThrow', v], [0, 'echo', true]] });
    const w = k => [at + k * D - 0.05, at + k * D + len + 0.05];
    const level = k => rms(out, ...w(k));
    const what = `${bpm} BPM, slider ${v}`;
    for (let k = 1; k <= 4; k++) {
      near(arrival(out, ...w(k)) - arrival(out, ...w(k - 1)), D, 0.004, `${what}: time of repeat ${k}`);
      if (k > 1) near(level(k) / level(k - 1), fb, 0.06, `${what}: repeat ${k} against repeat ${k - 1}`);
    }
    near(level(1) / level(0), 0.8 * send, 0.04, `${what}: first repeat against the dry burst`);
    // Between repeats there is nothing.
    assert.ok(rms(out, at + D / 2, at + D / 2 + 0.02) < level(0) / 300, `${what}: silence between repeats`);
  }
});

test('echo: below the top of the slider the repeats die away; at the top they ring until released, then stop within 3 s', async t => {
  const p = await page(t);
  const burst = { kind: 'bursts', hz: 1000, at: [0.1], length: 0.03 };
  const repeats = out => Array.from({ length: 12 }, (_, k) => rms(out, 0.05 + (k + 1) * 0.6, 0.18 + (k + 1) * 0.6));
  const tame = repeats((await render(p, { seconds: 8, input: burst, calls: [[0, 'setThrow', 99], [0, 'echo', true]] })).out);
  tame.slice(1).forEach((v, i) => assert.ok(v < tame[i], `slider 99: repeat ${i + 2} ${v} against ${tame[i]}`));

  const wild = await render(p, { seconds: 9, input: burst, calls: [[0, 'setThrow', 100], [0, 'echo', true], [5, 'echo', false]] });
  const grown = repeats(wild.out).slice(0, 7);
  grown.slice(1).forEach((v, i) => assert.ok(v > grown[i] * 0.98, `slider 100: repeat ${i + 2} ${v} against ${grown[i]}`));
  const ringing = rms(wild.out, 4, 5);
  assert.ok(wild.out.reduce((m, v) => Math.max(m, Math.abs(v)), 0) < 1, 'the ringing stays below full scale');
  assert.ok(db(rms(wild.out, 8, 9) / ringing) < -40, `3 s after release: ${db(rms(wild.out, 8, 9) / ringing)} dB`);
});

test('dub throw: only what plays while the pad is held goes into the echo; let go, its repeats ring out', async t => {
  const p = await page(t);
  const D = 0.6, len = 0.03;
  // Bursts before, during and after the hold (1.0 s to 1.6 s).
  const { out } = await render(p, { seconds: 4.5, input: { kind: 'bursts', hz: 1000, at: [0.3, 1.2, 2.05], length: len },
    calls: [[1.0, 'dubThrow', true], [1.6, 'dubThrow', false]] });
  const level = at => rms(out, at - 0.03, at + len + 0.03);
  const dry = level(1.2);
  assert.ok(level(0.3 + D) < dry / 1000, 'the burst before the hold has no repeat');
  assert.ok(level(2.05 + D) < dry / 1000, 'the burst after the hold has no repeat');
  for (let k = 1; k <= 3; k++) assert.ok(level(1.2 + k * D) > dry / 20, `repeat ${k} of the held burst, ${k > 1 ? 'after' : 'during'} the hold`);
});

test('skank chop: on the beat the mix drops by the slider\'s depth, on the off-beat it is whole, at the tempo', async t => {
  const p = await page(t);
  for (const [bpm, depth] of [[75, 60], [120, 100], [75, 25]]) {
    const T = 60 / bpm;
    const { out } = await render(p, { seconds: 4 * T + 1, input: { kind: 'tone', hz: [440] },
      calls: [[0, 'setTempo', bpm, 0], [0, 'setChop', depth], [0, 'chop', true], [4 * T, 'chop', false]] });
    const full = 0.5 / Math.SQRT2;
    for (let half = 0; half < 8; half++) {
      const got = rms(out, half * T / 2 + 0.02, (half + 1) * T / 2 - 0.02) / full;
      near(got, half % 2 ? 1 : 1 - depth / 100, 0.02, `${bpm} BPM depth ${depth}: half-beat ${half}`);
    }
    near(rms(out, 4 * T + 0.1, 4 * T + 0.9) / full, 1, 0.01, `${bpm} BPM depth ${depth}: released`);
  }
});

test('bass drop: while held, below 150 Hz up and above 2 kHz down by the warmth\'s amounts; let go, the mix is back', async t => {
  const p = await page(t);
  for (const warmth of [0, 75, 100]) {
    const { lowDb, highDb } = await rules(p, 'bassDrop', warmth);
    const { out } = await render(p, { seconds: 2, input: { kind: 'tone', hz: [80, 3000], level: 0.1 },
      calls: [[0, 'setWarmth', warmth, false], [0.5, 'bassDrop', true], [1.2, 'bassDrop', false]] });
    const gain = (hz, from, to) => db(amplitude(out, hz, from, to) / amplitude(out, hz, 0.05, 0.45));
    near(gain(80, 0.7, 1.15), lowDb, 1, `warmth ${warmth}: 80 Hz`);
    near(gain(3000, 0.7, 1.15), highDb, 2, `warmth ${warmth}: 3 kHz`);
    near(gain(80, 1.5, 1.95), 0, 0.1, `warmth ${warmth}: 80 Hz after release`);
    near(gain(3000, 1.5, 1.95), 0, 0.1, `warmth ${warmth}: 3 kHz after release`);
  }
  // A loud bass dropped bends below full scale instead of clipping.
  const loud = await render(p, { seconds: 1, input: { kind: 'tone', hz: [60], level: 0.9 }, calls: [[0, 'setWarmth', 100, false], [0.2, 'bassDrop', true]] });
  const top = loud.out.subarray(0.5 * 44100).reduce((m, v) => Math.max(m, Math.abs(v)), 0);
  assert.ok(top > 0.8 && top < 0.86, `a 0.9 bass dropped peaks at ${top}`);
  // Moving the slider adds a gentle warmth on its own.
  const { out } = await render(p, { seconds: 1, input: { kind: 'tone', hz: [80, 3000], level: 0.3 }, calls: [[0.2, 'setWarmth', 75, true]] });
  const boost = db(amplitude(out, 80, 0.5, 0.95) / amplitude(out, 80, 0, 0.18));
  assert.ok(boost > 1.5 && boost < 4, `warmth 75: 80 Hz up ${boost} dB`);
  near(db(amplitude(out, 3000, 0.5, 0.95) / amplitude(out, 3000, 0, 0.18)), 0, 0.2, 'warmth 75: 3 kHz');
});

test('siren: held, its pitch climbs and its wail quickens; let go, it falls and fades out', async t => {
  const p = await page(t);
  const { out } = await render(p, { seconds: 5, calls: [[0.1, 'siren', true], [2.6, 'siren', false]] });
  const held = [0.1, 0.6, 1.1, 1.6, 2.1].map(s => pitch(out, s, s + 0.5));
  held.slice(1).forEach((hz, i) => assert.ok(hz > held[i] * 1.05, `held: ${held.join(', ')} Hz`));
  assert.ok(held[0] > 400 && held[4] > 2 * held[0] * 0.8, `held: ${held.join(', ')} Hz`);
  const falling = [2.6, 2.9, 3.2].map(s => pitch(out, s, s + 0.3));
  falling.slice(1).forEach((hz, i) => assert.ok(hz < falling[i], `released: ${falling.join(', ')} Hz`));
  // The wail: the pitch in 10 ms windows swings about its climb, faster late in the hold.
  const swings = (from, to) => {
    const p10 = [];
    for (let s = from; s < to; s += 0.01) p10.push(pitch(out, s, s + 0.01));
    const n = p10.length, mx = (n - 1) / 2, my = p10.reduce((a, b) => a + b) / n;
    const slope = p10.reduce((a, y, i) => a + (i - mx) * (y - my), 0) / p10.reduce((a, _, i) => a + (i - mx) ** 2, 0);
    const rest = p10.map((y, i) => y - my - slope * (i - mx));
    let turns = 0;
    for (let i = 1; i < n; i++) if ((rest[i] > 0) !== (rest[i - 1] > 0)) turns++;
    return { depth: (Math.max(...rest) - Math.min(...rest)) / my, rate: turns / 2 / (to - from) };
  };
  const early = swings(0.3, 1.1), late = swings(1.7, 2.5);
  assert.ok(early.depth > 0.15 && late.depth > 0.15, `pitch swings ${early.depth}, ${late.depth}`);
  assert.ok(late.rate > early.rate * 1.6, `wail rate ${early.rate} then ${late.rate} per second`);
  assert.ok(early.rate > 2 && late.rate < 10, `wail rate ${early.rate} then ${late.rate} per second`);
  assert.ok(rms(out, 4.0, 4.5) < rms(out, 2, 2.5) / 100, 'faded by 1.5 s after release');
  assert.equal(rms(out, 4.7, 5), 0, 'silent once stopped');
});

test('horn stab: the key\'s pitch, a quick brassy attack and a short decay', async t => {
  const p = await page(t);
  for (const [key, name] of [[0, 'C'], [7, 'G'], [9, 'A'], [11, 'B']]) {
    const hz = await rules(p, 'keyHz', key);
    const { out } = await render(p, { seconds: 1, calls: [[0, 'setKey', key], [0.1, 'horn']] });
    near(fundamental(out, 0.15, 0.3, 200, 600), hz, hz * 0.015, `${name}: fundamental`);
    const at = s => rms(out, s, s + 0.02);
    assert.equal(rms(out, 0, 0.095), 0, `${name}: nothing before the press`);
    assert.ok(at(0.11) > 0.1, `${name}: sounding 10 ms after the press`);
    assert.ok(at(0.12) > 1.5 * at(0.3), `${name}: the stab is past its loudest by 0.3 s`);
    assert.ok(at(0.6) < at(0.12) / 100, `${name}: over by 0.6 s`);
    // Brass opens up: more upper harmonics at the attack, from the filter's widest 40 ms after
    // the press, than in the decay. (Earlier, C's lowest harmonics sit at the edge of the
    // measure, and the two browsers' sawtooths differ there.)
    const hi = highs(out), bright = s => rms(hi, s, s + 0.04) / rms(out, s, s + 0.04);
    assert.ok(bright(0.14) > 1.5 * bright(0.3), `${name}: filter envelope ${bright(0.14)} then ${bright(0.3)}`);
  }
});

test('spring splash: a click sent while the pad is held rings for about two seconds; without it, no tail', async t => {
  const p = await page(t);
  const click = { kind: 'click', at: [0.2], level: 0.8 };
  const calls = [[0.1, 'spring', true], [0.4, 'spring', false]];
  const { out: withClick } = await render(p, { seconds: 4, input: click, calls });
  // The pad's own splash, the same on every render, taken away: what is left is the click's.
  const { out: splash } = await render(p, { seconds: 4, calls });
  assert.ok(rms(splash, 0.1, 0.5) > 0.001, 'the pad splashes by itself');
  const out = withClick.map((v, i) => v - splash[i]);
  const win = s => rms(out, s, s + 0.02);
  let top = 0;
  for (let s = 0.2; s < 0.4; s += 0.02) top = Math.max(top, win(s));
  let end = 0.2;
  for (let s = 0.2; s < 4; s += 0.02) if (db(win(s) / top) > -60) end = s;
  assert.ok(end - 0.2 > 1.4 && end - 0.2 < 3, `tail to -60 dB: ${(end - 0.2).toFixed(2)} s`);
  const dry = await render(p, { seconds: 1, input: click });
  assert.equal(rms(dry.out, 0.21, 1), 0, 'no tail without the pad');
});

test('one-drop guide: kick and rim on beat 3 of each bar, a hi-hat on each off-beat, at the set tempo and level', async t => {
  const p = await page(t);
  for (const [bpm, origin] of [[75, 0.1], [90, 0.2], [132, 0.05]]) {
    const T = 60 / bpm, seconds = origin + 8 * T + 0.3;
    const { out } = await render(p, { seconds, calls: [[0, 'setGuide', 50], [0, 'setTempo', bpm, origin], [0, 'guide', true]] });
    const want = (first, step) => { const w = []; for (let at = first; at < seconds - 0.01; at += step) w.push(at); return w; };
    const match = (got, expected, what) => {
      assert.equal(got.length, expected.length, `${bpm} BPM ${what}: ${got.map(x => x.toFixed(3))}`);
      got.forEach((g, i) => near(g, expected[i], 0.006, `${bpm} BPM ${what} ${i}`));
    };
    match(onsets(lows(out), 0.05), want(origin + 2 * T, 4 * T), 'kicks');
    match(onsets(highs(out), 0.02), want(origin + T / 2, T), 'hi-hats');
    // The rim's ring, on beat 3 only.
    const rim = b => amplitude(out, 1800, origin + b * T, origin + b * T + 0.03);
    for (const b of [0, 1, 3, 4, 5, 7]) assert.ok(rim(b) < rim(2) / 10 && rim(b) < rim(6) / 10, `${bpm} BPM: rim on beat ${b % 4 + 1}`);
  }
  // The level follows the slider: a quarter of it is 12 dB down.
  const loud = await render(p, { seconds: 2, calls: [[0, 'setGuide', 80], [0, 'setTempo', 75, 0], [0, 'guide', true]] });
  const soft = await render(p, { seconds: 2, calls: [[0, 'setGuide', 20], [0, 'setTempo', 75, 0], [0, 'guide', true]] });
  near(db(rms(soft.out, 0, 2) / rms(loud.out, 0, 2)), -12.04, 0.3, 'slider 20 against 80');
  // Switched off, the hits already on the clock are called off.
  const off = await render(p, { seconds: 4, calls: [[0, 'setTempo', 75, 0], [0, 'guide', true], [1.0, 'guide', false]] });
  assert.equal(rms(off.out, 1.3, 4), 0, 'nothing after it is switched off');
});

test('tap tempo: four taps within 3 s give their tempo and beat 1; fewer or slower give none', async t => {
  const p = await page(t);
  for (const [taps, want] of [
    [[0, 0.8, 1.6, 2.4], { bpm: 75, origin: 0 }],
    [[10, 10.5, 11, 11.5], { bpm: 120, origin: 10 }],
    [[5, 5.6, 6.25, 6.85], { bpm: 60 / 0.6166667, origin: 5 }],
    [[0, 1, 2, 3], { bpm: 60, origin: 0 }],
    [[0, 1, 2, 3.2], null],
    [[0, 0.5, 1], null],
    [[9, 0, 0.5, 1, 1.5], { bpm: 120, origin: 0 }],
  ]) {
    const got = await rules(p, 'tapTempo', taps);
    if (!want) { assert.equal(got, null, `${taps}`); continue; }
    near(got.bpm, want.bpm, 0.01, `${taps}: bpm`);
    near(got.origin, want.origin, 0.001, `${taps}: beat 1`);
  }
});

// ---- on the page, with a track playing ----

// The analyser's level (RMS of its time-domain data) over about 160 ms.
const heardLevel = p => p.evaluate(async () => {
  const a = new Float32Array(analyser.fftSize);
  let e = 0, n = 0;
  for (let k = 0; k < 8; k++) {
    analyser.getFloatTimeDomainData(a);
    for (const v of a) e += v * v;
    n += a.length;
    await new Promise(r => setTimeout(r, 20));
  }
  return Math.sqrt(e / n);
});
const pause = ms => new Promise(r => setTimeout(r, ms));

test('live: the unit goes in front of the analyser at the first pad; a held key is a held pad; Echo rings on after the music stops', async t => {
  const { page: p } = await openAudio(t, { library: { [FILES[0]]: tone(20, 1000) }, init: [recordConnections] });
  await p.click('#play');
  await heard(p);
  assert.equal(await p.evaluate(() => window.lagoonDub.unit), null, 'no unit before a pad is used');
  const base = await heardLevel(p);
  assert.ok(base > 0.05, `the track is heard: ${base}`);

  // Key 5 is the bass drop: a 1 kHz tone falls while it is held and comes back when let go.
  await p.keyboard.down('5');
  await pause(300);
  assert.equal(await p.getAttribute('.pad:nth-child(5)', 'class'), 'pad lit');
  const dropped = await heardLevel(p);
  await p.keyboard.up('5');
  await pause(300);
  assert.equal(await p.getAttribute('.pad:nth-child(5)', 'class'), 'pad');
  const back = await heardLevel(p);
  assert.ok(db(dropped / base) < -6, `held: ${db(dropped / base)} dB`);
  near(db(back / base), 0, 1, 'let go');
  const links = await p.evaluate(() => {
    const u = window.lagoonDub.unit, l = window.__links;
    return [l.some(x => x.from === lagoon.graph.tracks && x.to === u.input), l.some(x => x.from === u.output && x.to === analyser)];
  });
  assert.deepEqual(links, [true, true], 'sources -> levels -> tracks -> unit -> analyser');

  // Without the echo the analyser falls silent soon after the music stops; with it, it rings on.
  await p.evaluate(() => audio.pause());
  await pause(300);
  assert.equal(await heardLevel(p), 0, 'silent after a pause without echo');
  await p.evaluate(() => audio.play());
  await heard(p);
  await p.click('.pad:nth-child(4)');
  assert.equal(await p.getAttribute('.pad:nth-child(4)', 'aria-pressed'), 'true');
  await pause(1500);
  await p.evaluate(() => audio.pause());
  await pause(300);
  const ringing = await heardLevel(p);
  assert.ok(ringing > base / 10, `repeats after the pause: ${ringing} against ${base}`);
  await p.click('.pad:nth-child(4)');
  assert.equal(await p.getAttribute('.pad:nth-child(4)', 'aria-pressed'), 'false');
});

test('live: four taps on OneDrop set and show the tempo and switch the guide on, which waits while the music is paused', async t => {
  // The times the page saw the key go down, which a loaded machine can spread.
  const keyTimes = () => { window.__keys = []; addEventListener('keydown', e => window.__keys.push(e.timeStamp), true); };
  const { page: p } = await openAudio(t, { library: { [FILES[0]]: tone(20, 1000) }, init: [keyTimes] });
  assert.equal(await p.getAttribute('.pad:nth-child(1)', 'data-bpm'), '75');
  assert.equal(await p.getAttribute('.pad:nth-child(1)', 'aria-pressed'), 'false');
  await p.click('#play');
  await heard(p);
  await p.click('#play');
  // The guide follows the store, which hears of the pause from the element's event.
  await p.waitForFunction(() => audio.paused && document.getElementById('play').textContent === '▶');
  for (let i = 0; i < 4; i++) {
    await p.keyboard.down('1');
    await p.keyboard.up('1');
    if (i < 3) await pause(500);
  }
  const bpm = Number(await p.getAttribute('.pad:nth-child(1)', 'data-bpm'));
  const keys = await p.evaluate(() => window.__keys);
  assert.equal(bpm, Math.round(180000 / (keys[3] - keys[0])), `taps at ${keys}`);
  assert.ok(bpm >= 80 && bpm <= 160, `tapped about 120 BPM, shows ${bpm}`);
  near(await p.evaluate(() => window.lagoonDub.unit.bpm), bpm, 0.5, 'the unit\'s tempo');
  assert.equal(await p.getAttribute('.pad:nth-child(1)', 'aria-pressed'), 'true');
  // Tapping on keeps the guide and takes the tempo of the last four taps (at once: a press
  // counts as a tap within 1.25 s of the one before, which a loaded machine may stretch).
  await p.keyboard.press('1');
  const later = await p.evaluate(() => window.__keys);
  assert.equal(await p.getAttribute('.pad:nth-child(1)', 'aria-pressed'), 'true', `a fifth tap, at ${later}`);
  assert.equal(Number(await p.getAttribute('.pad:nth-child(1)', 'data-bpm')), Math.round(180000 / (later[4] - later[1])));
  // Paused, the music takes the guide with it: nothing is heard within a second.
  const heardAny = () => p.evaluate(() => {
    const a = new Float32Array(analyser.fftSize);
    analyser.getFloatTimeDomainData(a);
    return a.some(v => Math.abs(v) > 0.01);
  });
  for (let i = 0; i < 5; i++) {
    assert.equal(await heardAny(), false, 'the guide is quiet while paused');
    await pause(100);
  }
  // A press more than 1.25 s later switches it off.
  await pause(1300);
  await p.click('.pad:nth-child(1)');
  assert.equal(await p.getAttribute('.pad:nth-child(1)', 'aria-pressed'), 'false');

  // Digits typed into a text field stay there; in the theme selector they press the pads.
  await p.evaluate(() => document.body.append(Object.assign(document.createElement('input'), { id: 'typed' })));
  for (const [focus, echo] of [['#typed', 'false'], ['#theme', 'true']]) {
    await p.focus(focus);
    await p.keyboard.press('4');
    assert.equal(await p.getAttribute('.pad:nth-child(4)', 'aria-pressed'), echo, `key 4 in ${focus}`);
  }
  assert.equal(await p.inputValue('#typed'), '4');
});

test('live: Echo takes effect pressed before the graph exists or while the demo chord sounds, and the chord goes through the unit', async t => {
  for (const echoFirst of [true, false]) {
    const { page: p } = await openAudio(t, { init: [recordConnections] });
    await p.evaluate(() => lagoon.dispatch({ type: 'remove', ids: lagoon.state().entries.map(e => e.id) }));
    const what = echoFirst ? 'Echo before play' : 'Echo while the chord sounds';
    if (echoFirst) {
      await p.click('.pad:nth-child(4)');
      assert.equal(await p.evaluate(() => typeof ctx), 'undefined', `${what}: a pad builds no audio context`);
    }
    await p.click('#play');
    if (!echoFirst) {
      await pause(300);
      await p.click('.pad:nth-child(4)');
    }
    assert.equal(await p.getAttribute('.pad:nth-child(4)', 'aria-pressed'), 'true', what);
    const into = await p.evaluate(() => {
      const u = window.lagoonDub.unit, l = window.__links;
      return demoOsc.map(o => l.filter(x => x.from === o).map(x => l.find(y => y.from === x.to).to === u.input).pop());
    });
    assert.deepEqual(into, [true, true, true, true], `${what}: the chord feeds the unit`);
    // A context that starts late under load is silent at first: the second counts from the
    // chord's first sound.
    await p.waitForFunction(() => {
      const a = new Float32Array(analyser.fftSize);
      analyser.getFloatTimeDomainData(a);
      return a.some(v => v !== 0);
    });
    await pause(1000);
    const playingLevel = await heardLevel(p);
    // Stopped, the chord's repeats go on.
    await p.click('#play');
    await pause(300);
    const ringing = await heardLevel(p);
    assert.ok(ringing > playingLevel / 20, `${what}: repeats of the chord: ${ringing} against ${playingLevel}`);
  }
});
