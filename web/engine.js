// The audio engine: the playlist's two audio elements (deck.js: one plays, the other readies
// what follows), and the Web Audio graph that everything the page sounds ends in. Built on
// first use:
//
//   element 1 -> level -> fade -.
//   element 2 -> level -> fade --> tracks -> [dub unit] -> analyser -> ten filters -> preamp -> guard -> speakers
//   demo chord ------------------------------------^                                  ^
//   binaural beats --------------------------------------------------------------------'
//
// Each element has its own level (the level matching of the entry it holds) and fade (a
// crossfade, else full). graph.srcNode and graph.trackGain are those of the element that plays
// now.
//
// Volume and mute act on the element for the tracks and on the gain of every voice of the
// page's own (the demo chord, the binaural beats, and the dub unit's horn, siren and guide
// through its level()), so muted or at volume 0 nothing reaches the speakers. The preamp takes off the largest boost of the
// equalizer; the guard is a clip guard: below 0.9 it passes the samples unchanged, above it
// bends them towards 0.99, so no sample leaves it beyond full scale.
import { createDecks } from './deck.js';
import { fadeCurve } from './handover.js';

const EQ_HZ = [31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000];
const GUARD_RANGE = 4, GUARD_KNEE = 0.9, GUARD_CEILING = 0.99;

export const decks = createDecks(() => document.createElement('audio'));

const g = { ctx: undefined, analyser: undefined, eqNodes: undefined, bins: undefined,
  preamp: null, guardIn: null, guard: null, mixIn: null, tracks: null, decks: null };
const deckOf = el => g.decks?.find(d => d.element === el);
Object.defineProperties(g, {
  srcNode: { get: () => deckOf(decks.now)?.source, enumerable: true },
  trackGain: { get: () => deckOf(decks.now)?.level ?? null, enumerable: true },
});
const ready = [];
let trackDb = 0, level = 1, eqGains = Array(10).fill(0), unit = null, chord = [], bin = null;
// The gains of the chord and the beats, at full volume.
const CHORD = 0.05, BEATS = 0.06;
const voices = [];

export const graph = g;

// Runs fn once the graph exists (at once if it does).
export function onGraph(fn) {
  if (g.ctx) fn();
  else ready.push(fn);
}

export const guardOf = x => {
  const m = Math.abs(x), room = GUARD_CEILING - GUARD_KNEE;
  return Math.sign(x) * (m <= GUARD_KNEE ? m : GUARD_KNEE + room * Math.tanh((Math.min(m, GUARD_RANGE) - GUARD_KNEE) / room));
};
// The clip guard's curve over [-GUARD_RANGE, GUARD_RANGE] (its input is scaled into [-1, 1]).
const guardCurve = (n = 16385) => Float32Array.from({ length: n }, (_, i) => guardOf(GUARD_RANGE * (2 * i / (n - 1) - 1)));
// Minus the largest boost of the bands, in gain.
export const preampFor = gains => 10 ** (-Math.max(0, ...gains) / 20);

// The output stage, on any context (the page's, or an offline one in a test): ten filters with
// the given gains, the preamp, and the clip guard. input: the first filter; guardIn: where the
// sounds that skip the equalizer go in; output: the guard.
export function createStage(ctx, gains) {
  const eqNodes = EQ_HZ.map((hz, i) => {
    const f = ctx.createBiquadFilter();
    f.type = i === 0 ? 'lowshelf' : i === 9 ? 'highshelf' : 'peaking';
    f.frequency.value = hz;
    f.gain.value = gains[i];
    return f;
  });
  const preamp = ctx.createGain();
  preamp.gain.value = preampFor(gains);
  const guardIn = ctx.createGain();
  guardIn.gain.value = 1 / GUARD_RANGE;
  const guard = ctx.createWaveShaper();
  guard.curve = guardCurve();
  eqNodes.forEach((f, i) => f.connect(eqNodes[i + 1] || preamp));
  preamp.connect(guardIn);
  guardIn.connect(guard);
  return { input: eqNodes[0], eqNodes, preamp, guardIn, guard, output: guard };
}

export function ensureCtx() {
  if (g.ctx) return g.ctx;
  const ctx = g.ctx = new (window.AudioContext || window.webkitAudioContext)();
  g.analyser = ctx.createAnalyser();
  g.analyser.fftSize = 256;
  g.bins = new Uint8Array(g.analyser.frequencyBinCount);
  const stage = createStage(ctx, eqGains);
  Object.assign(g, { eqNodes: stage.eqNodes, preamp: stage.preamp, guardIn: stage.guardIn, guard: stage.guard });
  g.analyser.connect(stage.input);
  g.guard.connect(ctx.destination);
  // The level matching of the entry each element holds (levels.js) before everything else.
  g.tracks = ctx.createGain();
  g.decks = decks.elements.map(element => {
    const source = ctx.createMediaElementSource(element), gain = ctx.createGain(), fade = ctx.createGain();
    gain.gain.value = 10 ** (trackDb / 20);
    source.connect(gain);
    gain.connect(fade);
    fade.connect(g.tracks);
    return { element, source, level: gain, fade };
  });
  g.tracks.connect(g.analyser);
  g.mixIn = g.analyser;
  ready.splice(0).forEach(fn => fn());
  return ctx;
}

// The context, built if need be and running (a user's press lets it run).
export function wake() {
  ensureCtx().resume();
}

// The gain in dB of the track in the element that plays now (level matching). The element that
// takes over keeps the gain until it is told its own, and one fading out keeps its own.
export function setTrackGain(db) {
  trackDb = db;
  if (g.trackGain) g.trackGain.gain.value = 10 ** (db / 20);
}
decks.onSwap(() => setTrackGain(trackDb));

// A crossfade from outgoing to incoming over `seconds` (of the context's clock), on the curves of
// handover.js; without outgoing, every element is at full level again at once.
export function crossfade(incoming, outgoing, seconds) {
  if (!g.ctx) return;
  const at = g.ctx.currentTime;
  for (const d of g.decks) {
    d.fade.gain.cancelScheduledValues(at);
    d.fade.gain.value = 1;
  }
  if (!outgoing || !(seconds > 0)) return;
  deckOf(incoming).fade.gain.setValueCurveAtTime(fadeCurve(65, true), at, seconds);
  deckOf(outgoing).fade.gain.setValueCurveAtTime(fadeCurve(65, false), at, seconds);
}

// The volume and mute of the page's own voices, as a gain 0..1.
export function setLevel(v) {
  level = v;
  voices.forEach(([gain, full]) => { gain.gain.value = full * v; });
  if (unit) unit.level(v);
}

export function setEq(gains) {
  eqGains = gains.slice();
  if (!g.eqNodes) return;
  g.eqNodes.forEach((f, i) => { f.gain.value = eqGains[i]; });
  g.preamp.gain.value = preampFor(eqGains);
}

// Puts the dub unit in front of the analyser: new path first, then the old one goes, so the
// music never drops out.
export function insert(u) {
  unit = u;
  u.level(level);
  u.output.connect(g.analyser);
  g.tracks.connect(u.input);
  g.tracks.disconnect(g.analyser);
  g.mixIn = u.input;
  // A demo chord already sounding starts again, now into the unit.
  if (chord.length) demoTone();
}

// The gains of the voices of one kind go once their oscillators have stopped.
function forget(kind) {
  for (let i = voices.length - 1; i >= 0; i--) if (voices[i][1] === kind) voices.splice(i, 1);
}

export const demoOscillators = () => chord;
export const binauralOscillators = () => bin;

export function demoTone() {
  ensureCtx();
  stopDemo();
  const ctx = g.ctx;
  [220, 277, 330, 440].forEach((hz, i) => {
    const o = ctx.createOscillator(), gain = ctx.createGain();
    o.type = i ? 'sine' : 'triangle';
    o.frequency.value = hz;
    gain.gain.value = CHORD * level;
    o.connect(gain);
    gain.connect(g.mixIn);
    voices.push([gain, CHORD]);
    o.start();
    chord.push(o);
  });
}

export function stopDemo() {
  chord.forEach(o => { try { o.stop(); } catch { /* never started */ } });
  chord = [];
  forget(CHORD);
}

// Left ear the carrier, right ear carrier + beat, past analyser and equalizer.
export function startBinaural(carrier, beat) {
  const ctx = ensureCtx();
  const merger = ctx.createChannelMerger(2);
  bin = [];
  [[carrier, 0], [carrier + beat, 1]].forEach(([hz, input]) => {
    const o = ctx.createOscillator(), gain = ctx.createGain();
    o.type = 'sine';
    o.frequency.value = hz;
    gain.gain.value = BEATS * level;
    voices.push([gain, BEATS]);
    o.connect(gain);
    gain.connect(merger, 0, input);
    o.start();
    bin.push(o);
  });
  merger.connect(g.guardIn);
}

// A running beat takes a new carrier and beat at once; a 10 ms glide keeps the change from clicking.
export function retuneBinaural(carrier, beat) {
  if (!bin) return;
  const at = bin[0].context.currentTime;
  [carrier, carrier + beat].forEach((hz, i) => bin[i].frequency.setTargetAtTime(hz, at, 0.01));
}

export function stopBinaural() {
  if (bin) bin.forEach(o => o.stop());
  bin = null;
  forget(BEATS);
}
