// How one entry hands over to the next: when the entry that follows is readied in the standby
// element, and when and how a crossfade runs. Pure rules over the store's state and the
// playing element's clock; the media binding (media.js) carries them out.
import { after } from './rules.js';

// Seconds before the end of a track (plus the crossfade) at which what follows is readied:
// enough for a slow disk or a slow decoder, little enough that a skip wastes little.
export const PRELOAD_AHEAD = 15;
// The crossfade setting: 0 (off) or whole seconds in this range.
export const CROSSFADE_RANGE = [1, 10];
export const readCrossfade = v => (v === 0 || (Number.isInteger(v) && v >= CROSSFADE_RANGE[0] && v <= CROSSFADE_RANGE[1]) ? v : 0);

// The id of the entry that the end of the loaded one starts, to be readied: null when nothing is
// loaded (or it failed, or another entry is marked), when nothing follows, and under repeat one,
// which plays the loaded element again from its start.
export function upNext(s) {
  if (s.loaded === null || s.status === 'failed' || s.current !== s.loaded) return null;
  const id = after(s, 'ended');
  return id === null || id === s.loaded ? null : id;
}

// Whether the playing element is near enough its end to ready what follows: `at` and `duration`
// in seconds of the track, `rate` its playback rate, `fade` the crossfade in seconds.
export function preloadDue({ at, duration, rate = 1 }, fade = 0) {
  if (!Number.isFinite(duration) || duration <= 0 || !(rate > 0)) return false;
  return (duration - at) / rate <= PRELOAD_AHEAD + fade;
}

// Seconds before the end of a track at which, without a crossfade, the next one is started: an
// element takes some milliseconds from play() to its first sound, and the end of the one before
// is told late as well, so waiting for its 'ended' leaves a gap.
export const LEAD = 0.02;

// How a track of `duration` seconds hands over: { start, length } in seconds of the track, the
// moment the next one starts and how long the two fade (at most half the track, so that a short
// one still sounds on its own); without a crossfade the next starts LEAD before the end.
export function fadeSpan(duration, fade) {
  if (!Number.isFinite(duration) || duration <= 0) return null;
  const length = Math.min(fade > 0 ? fade : 0, duration / 2);
  return { start: duration - (length || Math.min(LEAD, duration / 2)), length };
}

// The gains of a crossfade over n points: the incoming rises as sin(x·π/2), the outgoing falls
// as cos(x·π/2), so their powers sum to one all the way through and the level does not dip
// midway, as it would with two straight lines.
export function fadeCurve(n, rising) {
  return Float32Array.from({ length: n }, (_, i) => {
    const x = (Math.PI / 2) * (i / (n - 1));
    return rising ? Math.sin(x) : Math.cos(x);
  });
}
