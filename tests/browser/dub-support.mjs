// The dub unit rendered offline: the page's own factory (window.lagoonDub.createDubUnit) in an
// OfflineAudioContext on a known input, its controls called at given times on the unit's clock
// (all of them before the render starts), and small measures of what comes out.
import { openAudio } from './audio-support.mjs';

export const RATE = 44100;

// The page served by the real binary, where lagoonDub lives.
export async function openDesk(t) {
  const { page } = await openAudio(t);
  await page.waitForFunction(() => window.lagoonDub);
  return page;
}

// setup: { seconds, input: { kind: 'noise' | 'tone' | 'bursts' | 'click', hz, at, length, level },
//   calls: [[time, method, ...args]] } -> channel 0 (and channel 1 with both) as Float32Arrays.
// The unit's pump runs every 0.25 s, as on the page.
export async function render(page, setup) {
  const out = await page.evaluate(async ({ seconds, input, calls = [], rate, both }) => {
    const ctx = new OfflineAudioContext(2, Math.round(seconds * rate), rate);
    // Every call is made before the render starts, at its moment on the unit's clock.
    let clock = 0;
    const unit = window.lagoonDub.createDubUnit(ctx, () => clock);
    unit.output.connect(ctx.destination);
    if (input) {
      // Made apart from the buffer, which Firefox takes over once it is rendered.
      const n = Math.round(seconds * rate), b = ctx.createBuffer(1, n, rate), d = new Float32Array(n);
      const level = input.level ?? 0.5;
      if (input.kind === 'noise') {
        let s = 99;
        for (let i = 0; i < n; i++) { s = (s * 1103515245 + 12345) >>> 0; d[i] = level * (s / 2147483648 - 1); }
      } else if (input.kind === 'tone') {
        for (let i = 0; i < n; i++) d[i] = input.hz.reduce((v, hz) => v + level * Math.sin(2 * Math.PI * hz * i / rate), 0);
      } else if (input.kind === 'bursts') {
        // Hann-windowed tone bursts of `length` seconds starting at each time of `at`.
        const L = Math.round(input.length * rate);
        for (const at of input.at) {
          const s0 = Math.round(at * rate);
          for (let j = 0; j < L; j++) d[s0 + j] += level * Math.sin(Math.PI * j / L) ** 2 * Math.sin(2 * Math.PI * input.hz * j / rate);
        }
      } else if (input.kind === 'click') {
        for (const at of input.at) d[Math.round(at * rate)] = level;
      }
      b.copyToChannel(d, 0);
      const src = ctx.createBufferSource();
      src.buffer = b;
      src.connect(unit.input);
      src.start(0);
      window.__input = d;
    }
    // Calls and pumps at render-quantum times, in time order, the calls first at each time.
    const due = [];
    const add = (time, f) => due.push({ q: Math.round(time * rate / 128) * 128 / rate, f });
    for (const [time, method, ...args] of calls) add(time, () => unit[method](...args));
    for (let time = 0; time < seconds; time += 0.25) add(time, () => unit.pump());
    due.sort((a, b) => a.q - b.q);
    for (const { q, f } of due) { clock = q; f(); }
    const result = await ctx.startRendering();
    const b64 = a => {
      const bytes = new Uint8Array(a.buffer);
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(s);
    };
    return [0, 1].slice(0, both ? 2 : 1).map(c => b64(result.getChannelData(c)))
      .concat(input ? [b64(window.__input)] : []);
  }, { ...setup, rate: RATE, both: !!setup.both });
  const f32 = s => { const b = Buffer.from(s, 'base64'); return new Float32Array(b.buffer, b.byteOffset, b.length / 4); };
  const arrays = out.map(f32);
  return { out: arrays[0], right: setup.both ? arrays[1] : undefined, input: setup.input ? arrays[arrays.length - 1] : undefined };
}

const idx = s => Math.max(0, Math.round(s * RATE));

export function rms(x, from, to) {
  let e = 0;
  const a = idx(from), b = Math.min(x.length, idx(to));
  for (let i = a; i < b; i++) e += x[i] * x[i];
  return Math.sqrt(e / Math.max(1, b - a));
}

export const db = v => 20 * Math.log10(v);

// Amplitude of the component at hz between from and to (Goertzel, Hann window).
export function amplitude(x, hz, from, to) {
  const a = idx(from), n = Math.min(x.length, idx(to)) - a;
  const w = 2 * Math.cos(2 * Math.PI * hz / RATE);
  let s1 = 0, s2 = 0, win = 0;
  for (let i = 0; i < n; i++) {
    const h = Math.sin(Math.PI * i / n) ** 2;
    win += h;
    const s0 = x[a + i] * h + w * s1 - s2;
    s2 = s1; s1 = s0;
  }
  return 2 * Math.sqrt(Math.max(0, s1 * s1 + s2 * s2 - w * s1 * s2)) / win;
}

// The loudest |sample| between from and to, and when it comes.
export function peak(x, from, to) {
  let best = 0, at = from;
  for (let i = idx(from); i < Math.min(x.length, idx(to)); i++) if (Math.abs(x[i]) > best) { best = Math.abs(x[i]); at = i / RATE; }
  return { level: best, at };
}

// The envelope's centre of mass between from and to: when a smooth burst arrives.
export function arrival(x, from, to) {
  let m = 0, e = 0;
  for (let i = idx(from); i < Math.min(x.length, idx(to)); i++) { e += x[i] * x[i]; m += x[i] * x[i] * i; }
  return m / e / RATE;
}

// Mean frequency from the upward zero crossings between from and to.
export function pitch(x, from, to) {
  const c = [];
  for (let i = idx(from) + 1; i < Math.min(x.length, idx(to)); i++) {
    if (x[i - 1] < 0 && x[i] >= 0) c.push(i - 1 + x[i - 1] / (x[i - 1] - x[i]));
  }
  return c.length < 2 ? 0 : (c.length - 1) * RATE / (c[c.length - 1] - c[0]);
}

// Fundamental by autocorrelation, searched between lo and hi Hz.
export function fundamental(x, from, to, lo = 100, hi = 1000) {
  const a = idx(from), n = Math.min(x.length, idx(to)) - a;
  let best = 0, lag = 0;
  for (let l = Math.floor(RATE / hi); l <= Math.ceil(RATE / lo); l++) {
    let r = 0, e = 0;
    for (let i = 0; i + l < n; i++) { r += x[a + i] * x[a + i + l]; e += x[a + i + l] ** 2; }
    r /= Math.sqrt(e) || 1;
    if (r > best) { best = r; lag = l; }
  }
  // Parabolic refinement around the best lag is not needed at this precision.
  return RATE / lag;
}

// Onsets: times where the 5 ms energy of `x` (after `shape`) rises above `threshold` after
// at least `quiet` seconds below it.
export function onsets(x, threshold, quiet = 0.1) {
  const frame = idx(0.005), found = [];
  let below = quiet;
  for (let i = 0; i + frame <= x.length; i += frame) {
    let e = 0;
    for (let j = i; j < i + frame; j++) e += x[j] * x[j];
    if (Math.sqrt(e / frame) > threshold) { if (below >= quiet) found.push(i / RATE); below = 0; } else below += frame / RATE;
  }
  return found;
}

// Crude bands for the rhythm guide: a 3 ms moving average keeps the kick, the first
// difference keeps the hi-hat.
export function lows(x) {
  const n = idx(0.003), y = new Float32Array(x.length);
  let s = 0;
  for (let i = 0; i < x.length; i++) { s += x[i] - (i >= n ? x[i - n] : 0); y[i] = s / n; }
  return y;
}
export function highs(x) {
  const y = new Float32Array(x.length);
  for (let i = 1; i < x.length; i++) y[i] = x[i] - 2 * x[i - 1] + (i > 1 ? x[i - 2] : 0);
  return y;
}
