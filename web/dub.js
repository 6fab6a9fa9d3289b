// ---- dub effects unit ----
// A dub sound-system desk on whatever the page plays: tape echo, echo throw, off-beat chop,
// bass drop and warmth, horn stab, siren, spring splash and a one-drop rhythm guide, all from
// Web Audio nodes. createDubUnit(ctx) returns { input, output } and the desk's controls; at
// rest the output is the input, sample for sample. Each control acts at clock(), the context's
// own time unless a clock is given: an offline render sets every press on its clock before it
// starts rendering. The page puts the unit in front of its analyser the first time a pad or
// feature slider is used, so what is drawn is what is heard.
// The unit's own voices (horn, siren, rhythm guide) pass its level(), where the page's volume
// and mute act.
import { $, $$ } from './dom.js';
import { graph, insert, onGraph } from './engine.js';
import { sounding } from './store.js';

// Time constant of every gain and parameter move: quick to the ear, too slow to click.
const RAMP = 0.008;
const BAR = 4;
// How far ahead the rhythm guide and the chop are put on the audio clock.
const LOOKAHEAD = 1;
// The siren's wail, in turns per second: from, quickening towards to with time constant tau.
const WAIL = { from: 2.5, to: 9, tau: 2 };

// The desk's rules, shared by the page and its tests. v is a feature slider's 0..100.
export const echoFeedback = v => (v >= 100 ? 1.1 : 0.25 + 0.6 * v / 100); // at the top it runs away
export const echoSend = v => 0.2 + 0.7 * v / 100;
export const echoTime = bpm => 0.75 * 60 / bpm; // a dotted eighth
export const bassDrop = v => ({ lowDb: 4 + 8 * v / 100, highDb: -(12 + 24 * v / 100) });
export const keyHz = pc => 261.63 * 2 ** (pc / 12); // C4 .. B4
// Four taps within 3 s: their tempo, and the time of the first as beat 1; otherwise null.
export function tapTempo(times) {
  if (times.length < 4) return null;
  const last = times.slice(-4);
  if (last[3] - last[0] > 3 || last[3] <= last[0]) return null;
  const beat = (last[3] - last[0]) / 3;
  const origin = last.reduce((s, t, i) => s + t - i * beat, 0) / 4;
  return { bpm: Math.min(200, 60 / beat), origin };
}

export function createDubUnit(ctx, clock = () => ctx.currentTime) {
  const now = clock;
  const gain = (v = 0) => { const g = ctx.createGain(); g.gain.value = v; return g; };
  const filter = (type, hz, Q) => {
    const f = ctx.createBiquadFilter();
    f.type = type;
    f.frequency.value = hz;
    if (Q !== undefined) f.Q.value = Q;
    return f;
  };
  // Every move starts from where the parameter is at `at`, so nothing jumps: what the unit
  // moves follows only set values and target curves, so once the changes from `at` on are
  // called off, a new target curve starts from the old curve's value at `at`. (Firefox has
  // no cancelAndHoldAtTime, and a parameter's value is known only for the time rendered.)
  const move = (p, v, tau = RAMP, at = now()) => { p.cancelScheduledValues(at); p.setTargetAtTime(v, at, tau); };
  const chain = (...nodes) => { nodes.reduce((a, b) => (a.connect(b), b)); return nodes[nodes.length - 1]; };

  // White noise, the same every time, for the splash and the guide's rim and hi-hat.
  const noise = ctx.createBuffer(1, ctx.sampleRate, ctx.sampleRate);
  { const d = noise.getChannelData(0); let s = 12345;
    for (let i = 0; i < d.length; i++) { s = (s * 1103515245 + 12345) >>> 0; d[i] = s / 2147483648 - 1; } }

  const input = gain(1), output = gain(1);
  // Series stage: dry, or crossfaded to the bass drop; warmth adds low end beside them.
  const dry = gain(1), drop = gain(0), warm = gain(0), pre = gain(1);
  const dropLp = filter('lowpass', 2000, -3.01), dropShelf = filter('lowshelf', 250);
  chain(input, dry, pre);
  // The boosted bass of a loud track would clip: above 0.55 it bends softly towards 0.85,
  // leaving room for the echo and the guide on top.
  const knee = ctx.createWaveShaper();
  knee.curve = Float32Array.from({ length: 2049 }, (_, i) => {
    const x = 2 * (i / 1024 - 1), m = Math.abs(x);
    return Math.sign(x) * (m <= 0.55 ? m : 0.55 + 0.3 * Math.tanh((m - 0.55) / 0.3)) / 2;
  });
  chain(input, dropLp, dropShelf, drop, gain(0.5), knee, gain(2), pre);
  chain(input, filter('lowpass', 180, -3.01), warm, pre);
  // The off-beat chop is a gain on the whole mix; the sends take the mix after it.
  const chop = gain(1);
  chain(pre, chop, output);

  // Tape echo: delay, band-pass and a soft limit in the loop, a slow wow on the tape speed.
  const echoIn = gain(1), echoG = gain(0), throwG = gain(0), fb = gain(echoFeedback(45));
  const delay = ctx.createDelay(2);
  delay.delayTime.value = echoTime(75);
  const sat = ctx.createWaveShaper();
  sat.curve = Float32Array.from({ length: 1025 }, (_, i) => Math.tanh(i / 512 - 1));
  chain(chop, echoG, echoIn);
  chain(chop, throwG, echoIn);
  chain(echoIn, delay, filter('bandpass', 1000, 0.7), sat, fb, delay);
  chain(sat, gain(0.8), output);
  const wow = ctx.createOscillator();
  wow.frequency.value = 0.55;
  chain(wow, gain(0.0008), delay.delayTime);
  wow.start();

  // Spring tank: the mix is sent while the pad is held; a noise kick is the splash itself.
  const springIn = gain(0), spring = ctx.createConvolver();
  spring.buffer = springImpulse(ctx);
  chain(chop, springIn, spring, gain(0.9), output);
  const springKick = gain(0.35);
  springKick.connect(spring);

  // The rhythm guide joins after the effects, beside the mix. The horn and the siren go in
  // through voiceIn; level() sets it and the guide's voiceOut.
  const guideBus = gain(0.3), voiceOut = gain(1), voiceIn = gain(1);
  chain(guideBus, voiceOut, output);
  voiceIn.connect(input);

  const s = {
    bpm: 75, origin: null, throwV: 45, chopV: 60, warmV: 75, key: 7,
    echo: false, throwing: false, wild: false, chopping: false, guiding: false, dropping: false,
    chopUntil: 0, guideUntil: 0, hits: [], siren: null,
  };
  const beat = () => 60 / s.bpm;
  // The drop's filters follow the warmth: a second-order low-pass whose slope puts 3 kHz at
  // highDb, and the shelf. tau 0 sets them at once, for when nothing is heard of them.
  function dropAmount(tau) {
    const { lowDb, highDb } = bassDrop(s.warmV);
    const set = (p, v) => {
      if (tau) return move(p, v, tau);
      p.cancelScheduledValues(now());
      p.setValueAtTime(v, now());
    };
    set(dropLp.frequency, 3000 / 10 ** (-highDb / 40));
    set(dropShelf.gain, lowDb);
  }
  const grid = () => { if (s.origin === null) s.origin = now(); return s.origin; };

  // Feedback: the slider's, except that at the top the loop runs away only while something
  // is sent; once nothing is, it drops low enough to stop ringing within a few seconds.
  function feedback() {
    const open = s.echo || s.throwing, top = s.throwV >= 100;
    const wild = top && open;
    if (wild) move(fb.gain, echoFeedback(100));
    else if (top || s.wild) {
      move(fb.gain, 0.3, 0.15);
      if (!top) fb.gain.setTargetAtTime(echoFeedback(s.throwV), now() + 2.5, 0.3);
    } else move(fb.gain, echoFeedback(s.throwV));
    s.wild = wild;
  }

  // Chop: on the beat the mix is pulled down by the depth, on the off-beat it opens.
  function pumpChop(until) {
    if (!s.chopping) return;
    const T = beat(), o = grid(), low = 1 - s.chopV / 100;
    let k = Math.floor((s.chopUntil - o) / T * 2);
    for (let t = o + k * T / 2; t < until; k++, t = o + k * T / 2) {
      if (t < s.chopUntil) continue;
      chop.gain.setTargetAtTime(k % 2 ? 1 : low, t, 0.004);
    }
    s.chopUntil = until;
  }
  function restartChop() {
    const t = now(), T = beat(), o = grid();
    const onBeat = ((t - o) / T % 1 + 1) % 1 < 0.5;
    move(chop.gain, onBeat ? 1 - s.chopV / 100 : 1, 0.004, t);
    s.chopUntil = t + 1e-4;
    pumpChop(t + LOOKAHEAD);
  }

  // Rhythm guide: kick and rim on beat 3 of each bar, a hi-hat on every off-beat.
  function hit(t, kind) {
    const env = gain(0), nodes = [];
    env.connect(guideBus);
    if (kind === 'kick') {
      const o = ctx.createOscillator();
      o.frequency.setValueAtTime(120, t);
      o.frequency.exponentialRampToValueAtTime(48, t + 0.1);
      chain(o, env);
      env.gain.setValueAtTime(0, t);
      env.gain.linearRampToValueAtTime(1, t + 0.003);
      env.gain.setTargetAtTime(0, t + 0.02, 0.08);
      nodes.push(o);
    } else {
      const n = ctx.createBufferSource();
      n.buffer = noise;
      const rim = kind === 'rim';
      chain(n, rim ? filter('bandpass', 1800, 3) : filter('highpass', 7000), env);
      env.gain.setValueAtTime(0, t);
      env.gain.linearRampToValueAtTime(rim ? 0.9 : 0.35, t + 0.002);
      env.gain.setTargetAtTime(0, t + 0.004, rim ? 0.012 : 0.015);
      nodes.push(n);
    }
    nodes.forEach(n => { n.start(t, kind === 'kick' ? undefined : (t * 7.3) % 0.8); n.stop(t + 0.5); });
    s.hits.push({ t, nodes });
  }
  function pumpGuide(until) {
    if (!s.guiding) return;
    const T = beat(), o = grid();
    let k = Math.ceil((s.guideUntil - o) / T * 2);
    for (let t = o + k * T / 2; t < until; k++, t = o + k * T / 2) {
      if (k % 2) hit(t, 'hat');
      else if (((k / 2) % BAR + BAR) % BAR === 2) { hit(t, 'kick'); hit(t, 'rim'); }
    }
    s.guideUntil = until;
    s.hits = s.hits.filter(h => h.t > now() - 1);
  }
  // Hits put on the clock but not yet sounding are called off.
  function dropHits() {
    const t = now();
    s.hits = s.hits.filter(h => {
      if (h.t > t) { h.nodes.forEach(n => n.stop(t)); return false; }
      return true;
    });
  }

  const unit = {
    input, output,
    get bpm() { return s.bpm; },
    // Called often (the page every quarter second) to keep the beat scheduled ahead.
    pump(until = now() + LOOKAHEAD) { pumpChop(until); pumpGuide(until); },
    setTempo(bpm, origin = s.origin) {
      s.bpm = bpm;
      s.origin = origin;
      move(delay.delayTime, echoTime(bpm), 0.1);
      if (s.chopping) restartChop();
      if (s.guiding) { dropHits(); s.guideUntil = now(); pumpGuide(now() + LOOKAHEAD); }
    },
    echo(on) { s.echo = on; move(echoG.gain, on ? echoSend(s.throwV) : 0); feedback(); },
    dubThrow(on) { s.throwing = on; move(throwG.gain, on ? 1 : 0); feedback(); },
    setThrow(v) { s.throwV = v; if (s.echo) move(echoG.gain, echoSend(v)); feedback(); },
    chop(on) {
      s.chopping = on;
      if (on) restartChop();
      else move(chop.gain, 1, 0.004);
    },
    setChop(v) { s.chopV = v; if (s.chopping) restartChop(); },
    bassDrop(on) {
      s.dropping = on;
      if (on) dropAmount(0);
      move(dry.gain, on ? 0 : 1);
      move(drop.gain, on ? 1 : 0);
    },
    // The drop's amount; with shelf, also the gentle warmth beside the dry mix.
    setWarmth(v, shelf) {
      s.warmV = v;
      if (s.dropping) dropAmount(0.05);
      if (shelf) move(warm.gain, 0.5 * v / 100, 0.05);
    },
    setKey(pc) { s.key = pc; },
    horn() {
      const t = now(), hz = keyHz(s.key);
      const lp = filter('lowpass', 400, 4), env = gain(0);
      chain(lp, env, voiceIn);
      lp.frequency.setValueAtTime(400, t);
      lp.frequency.exponentialRampToValueAtTime(3200, t + 0.04);
      lp.frequency.setTargetAtTime(1100, t + 0.05, 0.08);
      env.gain.setValueAtTime(0, t);
      env.gain.linearRampToValueAtTime(0.18, t + 0.02);
      env.gain.setTargetAtTime(0.11, t + 0.05, 0.05);
      env.gain.setTargetAtTime(0, t + 0.25, 0.05);
      [-9, 0, 9].forEach(cents => {
        const o = ctx.createOscillator();
        o.type = 'sawtooth';
        o.frequency.value = hz;
        o.detune.value = cents;
        o.connect(lp);
        o.start(t);
        o.stop(t + 0.7);
      });
    },
    // Held, the siren climbs and its wail quickens; released, it falls away.
    siren(on) {
      const t = now();
      if (on && !s.siren) {
        const o = ctx.createOscillator(), lfo = ctx.createOscillator(), env = gain(0);
        o.type = 'square';
        lfo.type = 'triangle';
        o.frequency.setValueAtTime(520, t);
        o.frequency.setTargetAtTime(1400, t, 1.6);
        lfo.frequency.setValueAtTime(WAIL.from, t);
        lfo.frequency.setTargetAtTime(WAIL.to, t, WAIL.tau);
        chain(lfo, gain(250), o.detune);
        chain(o, filter('lowpass', 2500), env, voiceIn);
        env.gain.setTargetAtTime(0.1, t, RAMP);
        o.start(t);
        lfo.start(t);
        s.siren = { o, lfo, env, t };
      } else if (!on && s.siren) {
        const { o, lfo, env, t: from } = s.siren;
        move(o.frequency, 180, 0.35, t);
        // The wail keeps the rate it has reached.
        lfo.frequency.cancelScheduledValues(t);
        lfo.frequency.setValueAtTime(WAIL.to + (WAIL.from - WAIL.to) * Math.exp(-(t - from) / WAIL.tau), t);
        move(env.gain, 0, 0.25, t + 0.3);
        o.stop(t + 2);
        lfo.stop(t + 2);
        s.siren = null;
      }
    },
    spring(on) {
      move(springIn.gain, on ? 1 : 0, on ? RAMP : 0.05);
      if (!on) return;
      const t = now(), n = ctx.createBufferSource();
      n.buffer = noise;
      const env = chain(n, filter('bandpass', 900, 0.8), gain(0));
      env.connect(springKick);
      env.gain.setValueAtTime(0, t);
      env.gain.linearRampToValueAtTime(1, t + 0.002);
      env.gain.setTargetAtTime(0, t + 0.004, 0.01);
      n.start(t);
      n.stop(t + 0.1);
    },
    guide(on) {
      if (on === s.guiding) return;
      s.guiding = on;
      if (on) { s.guideUntil = now(); pumpGuide(now() + LOOKAHEAD); } else dropHits();
    },
    setGuide(v) { move(guideBus.gain, v / 100, 0.02); },
    // The page's volume and mute for the unit's own voices, 0..1.
    level(v) { move(voiceIn.gain, v); move(voiceOut.gain, v); },
  };
  return unit;
}

// A spring tank's answer to a click: dispersive chirps bouncing at the spring's length,
// over a diffuse decay of about two seconds; the channels' springs differ a little.
function springImpulse(ctx) {
  const sr = ctx.sampleRate, n = Math.round(2.4 * sr);
  const ir = ctx.createBuffer(2, n, sr);
  for (let ch = 0; ch < 2; ch++) {
    const d = ir.getChannelData(ch);
    const gap = ch ? 0.037 : 0.041, L = Math.round(0.025 * sr);
    let seed = 777 + ch, y = 0;
    for (let i = 0; i < n; i++) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      y += 0.25 * (seed / 2147483648 - 1 - y);
      d[i] = 0.35 * y * Math.exp(-3.1 * i / sr);
    }
    for (let k = 0; k * gap < 2.3; k++) {
      const start = Math.round(k * gap * sr), a = Math.exp(-3.1 * k * gap) * (k % 2 ? -1 : 1);
      for (let j = 0; j < L && start + j < n; j++) {
        const tau = j / sr, len = L / sr;
        const phase = 2 * Math.PI * (3000 * tau - 2800 * tau * tau / (2 * len));
        d[start + j] += a * Math.sin(phase) * Math.sin(Math.PI * j / L) ** 2;
      }
    }
  }
  return ir;
}

// The rules and the unit in use (null until the first pad or slider): for the page's tests.
export const dubRules = { createDubUnit, echoFeedback, echoSend, echoTime, bassDrop, keyHz, tapTempo, unit: null };

// ---- wiring into the page's graph ----
// Until a pad or feature slider is used the graph is the page's own. From then on the sources
// feed the unit, and the unit feeds the analyser. The rhythm guide sounds only while the music
// or the demo chord does: pausing stops it, playing on starts it again.
export function dubDesk(store) {
  const pads = $$('.pad'), fx = $$('.fx'), keySel = $('#hornKey');
  const desk = { echo: false, guide: false, touched: false, warmMoved: store.get().fx[3] !== 75, bpm: 75, origin: null, taps: [] };
  let unit = null;
  const guideOn = () => desk.guide && sounding(store.get());

  // Audio-clock time of a moment given in page time, as the listener heard it.
  const heardAt = ms => graph.ctx.currentTime - (performance.now() - ms) / 1000
    - (graph.ctx.outputLatency || 0) - (graph.ctx.baseLatency || 0);

  // The unit, built and put in front of the analyser the first time it is wanted once the
  // graph exists; null before, when the pads only keep their state.
  function dubUnit() {
    if (unit || !graph.ctx) return unit;
    const [guideV, throwV, chopV, warmV] = store.get().fx;
    unit = dubRules.unit = createDubUnit(graph.ctx);
    unit.setThrow(throwV);
    unit.setChop(chopV);
    unit.setWarmth(warmV, desk.warmMoved);
    unit.setGuide(guideV);
    unit.setKey(+keySel.value);
    if (desk.origin !== null) unit.setTempo(desk.bpm, heardAt(desk.origin));
    else unit.setTempo(desk.bpm);
    insert(unit);
    if (desk.echo) unit.echo(true);
    if (guideOn()) unit.guide(true);
    setInterval(() => unit.pump(), 250);
    return unit;
  }
  onGraph(() => { if (desk.touched) dubUnit(); });

  // ---- pads, sliders and keys ----
  const showTempo = () => { pads[0].dataset.bpm = Math.round(desk.bpm); };
  function setToggle(pad, on) { pad.setAttribute('aria-pressed', on); }

  // A press within 1.25 s of the one before is a tap and leaves the guide as it is; once the
  // last four presses of a run fall within 3 s they set the tempo and switch the guide on, and
  // each further tap refines it. Any other press switches the guide and starts a new run.
  function oneDrop(ms) {
    const last = desk.taps[desk.taps.length - 1];
    const tap = last !== undefined && ms - last <= 1250;
    desk.taps = tap ? desk.taps.filter(t => ms - t <= 3000).concat(ms) : [ms];
    const tempo = tap && tapTempo(desk.taps.map(t => t / 1000));
    if (tempo) {
      desk.bpm = tempo.bpm;
      desk.origin = tempo.origin * 1000;
      showTempo();
      if (dubUnit()) unit.setTempo(desk.bpm, heardAt(desk.origin));
      if (!desk.guide) { desk.guide = true; if (unit) unit.guide(guideOn()); }
    } else if (!tap) {
      desk.guide = !desk.guide;
      if (dubUnit()) unit.guide(guideOn());
    }
    setToggle(pads[0], desk.guide);
  }

  // What each pad does when pressed (ms: the press's page time) and, if held, released.
  const PADS = [
    { press: oneDrop },
    { hold: on => unit && unit.dubThrow(on) },
    { hold: on => unit && unit.chop(on) },
    { press() { desk.echo = !desk.echo; setToggle(pads[3], desk.echo); if (dubUnit()) unit.echo(desk.echo); } },
    { hold: on => unit && unit.bassDrop(on) },
    { hold: on => on && unit && unit.horn() },
    { hold: on => unit && unit.siren(on) },
    { hold: on => unit && unit.spring(on) },
  ];
  const holders = pads.map(() => 0);

  function press(i, ms = performance.now()) {
    desk.touched = true;
    if (++holders[i] > 1) return;
    pads[i].classList.add('lit');
    if (PADS[i].press) PADS[i].press(ms);
    else { dubUnit(); PADS[i].hold(true); }
  }
  function release(i) {
    if (!holders[i] || --holders[i]) return;
    pads[i].classList.remove('lit');
    if (PADS[i].hold) PADS[i].hold(false);
  }

  pads.forEach((pad, i) => {
    if (PADS[i].press) setToggle(pad, false);
    pad.addEventListener('pointerdown', e => {
      if (e.button !== 0 || pad.hasPointerCapture(e.pointerId)) return;
      pad.setPointerCapture(e.pointerId);
      press(i, e.timeStamp);
    });
    const up = e => { if (pad.hasPointerCapture(e.pointerId)) pad.releasePointerCapture(e.pointerId); };
    pad.addEventListener('pointerup', up);
    pad.addEventListener('pointercancel', up);
    pad.addEventListener('lostpointercapture', () => release(i));
    // Enter or Space on a focused pad: a short press.
    pad.addEventListener('click', e => {
      if (e.detail) return;
      press(i, e.timeStamp);
      setTimeout(() => release(i), 300);
    });
  });
  showTempo();

  ['C', 'C♯', 'D', 'E♭', 'E', 'F', 'F♯', 'G', 'A♭', 'A', 'B♭', 'B']
    .forEach((name, pc) => keySel.add(new Option(name, pc)));
  keySel.value = 7;
  keySel.addEventListener('change', () => { if (unit) unit.setKey(+keySel.value); });

  // Slider 0: guide level, 1: echo feedback and send, 2: chop depth, 3: bass drop and warmth.
  // The store holds their values; moving one is what touches the desk.
  const SLIDERS = [v => unit.setGuide(v), v => unit.setThrow(v), v => unit.setChop(v), v => unit.setWarmth(v, true)];
  fx.forEach((el, i) => el.addEventListener('input', () => {
    desk.touched = true;
    if (i === 3) desk.warmMoved = true;
    dubUnit();
    store.dispatch({ type: 'fx', i, value: +el.value });
  }));
  store.subscribe((s, before) => {
    if (unit) s.fx.forEach((v, i) => { if (v !== before.fx[i]) SLIDERS[i](v); });
    if (unit && sounding(s) !== sounding(before)) unit.guide(guideOn());
  });

  // Keys 1-8 are the pads, held as long as the key is, except in a field where digits are
  // typed (the page's selects hold no option that starts with a digit, so they do not count).
  const typing = el => el && (el.isContentEditable || el.matches('textarea, input:not([type=range], [type=button], [type=checkbox], [type=radio], [type=file])'));
  const keysDown = new Set();
  const padOf = e => (e.key.length === 1 ? '12345678'.indexOf(e.key) : -1);
  document.addEventListener('keydown', e => {
    const i = padOf(e);
    if (i < 0 || e.repeat || e.ctrlKey || e.metaKey || e.altKey || typing(e.target)) return;
    if (keysDown.has(i)) return;
    keysDown.add(i);
    e.preventDefault();
    press(i, e.timeStamp);
  });
  document.addEventListener('keyup', e => {
    const i = padOf(e);
    if (i >= 0 && keysDown.delete(i)) release(i);
  });
  // A key let go while the page had no focus would otherwise stay held.
  window.addEventListener('blur', () => { keysDown.forEach(release); keysDown.clear(); });
}
