// The store's intents for arranging what plays and how: shuffle, repeat, moves, "Play next", the
// user's equalizer presets and level matching. Pure state → state, over the
// store's state; the store's reducer hands these intents here and nowhere else changes them.
//   order      the shuffled order ({ order, at, seed }, web/shuffle.js) while shuffle is on, else null
//   presets    the user's equalizer presets [{ name, gains }]
//   level      { mode: 'off' | 'track' | 'album', untagged: dB for entries without a gain }
//   crossfade  seconds one entry fades into the next (handover.js), 0 for none
import { nextRepeat, REPEAT_MODES, moveEntry, playNext } from './queue.js';
import { shuffleOrder, shuffleFollow, shufflePlace, shuffleSync } from './shuffle.js';
import { savePreset, deletePreset } from './presets.js';
import { LEVEL_MODES, UNTAGGED_RANGE, DEFAULT_LEVEL_MODE, DEFAULT_UNTAGGED_GAIN } from './levels.js';
import { readCrossfade } from './handover.js';

export const arrangeState = () => ({
  order: null, presets: [], level: { mode: DEFAULT_LEVEL_MODE, untagged: DEFAULT_UNTAGGED_GAIN }, crossfade: 0,
});

const ids = s => s.entries.map(e => e.id);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// The state after one of these intents, or undefined for an intent that is not one of them.
export function arrange(s, intent) {
  switch (intent.type) {
    // on: true/false, or absent to toggle; seed: the randomness of the new order.
    case 'shuffle': {
      const on = intent.on ?? !s.shuffle;
      if (on === s.shuffle) return s;
      return { ...s, shuffle: on, order: on ? shuffleOrder(ids(s), s.current, intent.seed ?? 1) : null };
    }
    // mode: one of off/all/one, or absent for the next in the cycle.
    case 'repeat': {
      const repeat = REPEAT_MODES.includes(intent.mode) ? intent.mode : nextRepeat(s.repeat);
      return repeat === s.repeat ? s : { ...s, repeat };
    }
    // Entry id to stand at index `to` of the list, or `by` places up (−) or down (+).
    case 'move': {
      const from = s.entries.findIndex(e => e.id === intent.id);
      if (from < 0) return s;
      const to = intent.to ?? from + intent.by;
      const entries = moveEntry(s.entries, from, to);
      return entries === s.entries ? s : { ...s, entries };
    }
    case 'playNext': {
      const index = s.entries.findIndex(e => e.id === intent.id);
      const current = s.entries.findIndex(e => e.id === s.current);
      if (index < 0 || current < 0) return s;
      const r = playNext(s.entries, index, current, s.shuffle ? s.order : null);
      return r.list === s.entries ? s : { ...s, entries: r.list, order: s.shuffle ? r.shuffle : s.order };
    }
    // The entries of ids first, in that order (an opened playlist), then the rest as they stood.
    case 'arrangeAs': {
      const byId = new Map(s.entries.map(e => [e.id, e]));
      const first = [...new Set(intent.ids)].filter(id => byId.has(id));
      const picked = new Set(first);
      const entries = [...first.map(id => byId.get(id)), ...s.entries.filter(e => !picked.has(e.id))];
      return entries.every((e, i) => e === s.entries[i]) ? s : { ...s, entries };
    }
    case 'savePreset': {
      const presets = savePreset(s.presets, intent.name, s.eq);
      return presets === s.presets ? s : { ...s, presets };
    }
    case 'deletePreset':
      return { ...s, presets: deletePreset(s.presets, intent.name) };
    case 'level': {
      const mode = LEVEL_MODES.includes(intent.mode) ? intent.mode : s.level.mode;
      const untagged = Number.isFinite(intent.untagged) ? clamp(Math.round(intent.untagged), ...UNTAGGED_RANGE) : s.level.untagged;
      return { ...s, level: { mode, untagged } };
    }
    // seconds: 0 (off) or a whole number of the range; anything else turns it off.
    case 'crossfade': {
      const crossfade = readCrossfade(intent.seconds);
      return crossfade === s.crossfade ? s : { ...s, crossfade };
    }
    default:
      return undefined;
  }
}

// The shuffled order once entry id starts: `why` is the rule that chose it ('next', 'previous',
// 'ended', 'failed', 'removed'), or absent when the user chose it.
export function followOrder(s, id, why) {
  if (!s.shuffle || !s.order || id === null || id === undefined) return s;
  const order = why ? shuffleFollow(s.order, id, why === 'previous') : shufflePlace(s.order, id, true);
  return order === s.order ? s : { ...s, order };
}

// The shuffled order after entries came or went.
export function syncOrder(s) {
  if (!s.shuffle || !s.order) return s;
  return { ...s, order: shuffleSync(s.order, ids(s)) };
}
