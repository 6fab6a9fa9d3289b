// The state owner: the one place that changes the player's state. Everything else reads it with
// get(), asks for a change with dispatch(intent) and hears every change through subscribe(fn).
//
// State (a new object after every change; entries and their objects are never changed in place):
//   entries   [{ id, kind: 'shipped' | 'taken' | 'library', name, url, title?, artist?, album?,
//               duration?, track?, folder?, group?, failed?, missing? }] in the order shown
//   current   id of the marked entry (what plays, or plays at the next press), or null
//   loaded    id of the entry in the audio element, or null
//   status    'idle' | 'loading' | 'playing' | 'paused' | 'ended' | 'failed', from the element's events
//   paused    the element's paused flag as its latest event found it (a source that loads after a
//             press is 'loading' and not paused)
//   chord     the demo chord sounds (a press with an empty playlist)
//   command   { n, what: 'load' | 'play' | 'pause' | 'restart' | 'unload', id?, ending? }: the latest
//             thing the audio element is to do (ending: a load as the one before ends); the media
//             binding carries out each n once
//   plays     how many times an entry was started: a notice that is due only for one start
//   settled   ids of the groups whose order no longer changes (one of them has played)
//   repeat 'off' | 'all' | 'one', shuffle true | false: read by the rules in rules.js; order,
//             presets, level, crossfade: see arrange.js, which changes them
//   volume 0..100, muted, speed, eq [10 dB], fx [4 of 0..100], carrier, beat, theme
import { after, compareTaken } from './rules.js';
import { arrange, arrangeState, followOrder, syncOrder } from './arrange.js';

export const initialState = () => ({
  entries: [], current: null, loaded: null, status: 'idle', paused: true, chord: false,
  command: { n: 0, what: null }, plays: 0, settled: [],
  repeat: 'off', shuffle: false,
  volume: 100, muted: false, speed: 1, eq: Array(10).fill(0), fx: [30, 45, 60, 75], carrier: 200, beat: 10,
  theme: 'rainbow', ...arrangeState(),
});

const EVENT_STATUS = { loadstart: 'loading', play: 'playing', playing: 'playing', pause: 'paused', ended: 'ended', emptied: 'idle', error: 'failed' };

// Starts entry id: it becomes the marked one and is loaded; its group's order is settled.
// why: the rule that chose it, none when the user did (the shuffled order follows either way).
function start(s, id, why) {
  if (id === null || id === undefined) return s;
  const e = s.entries.find(x => x.id === id);
  if (!e) return s;
  s = followOrder(s, id, why);
  const settled = e.group !== undefined && !s.settled.includes(e.group) ? [...s.settled, e.group] : s.settled;
  return { ...s, current: id, loaded: id, chord: false, plays: s.plays + 1, settled, command: { n: s.command.n + 1, what: 'load', id } };
}
const command = (s, what) => ({ ...s, command: { n: s.command.n + 1, what, id: s.loaded } });

// Puts each unsettled group of taken entries in order again, its entries keeping their places
// in the list as a block.
function resort(entries, groups, settled) {
  const open = [...groups].filter(g => g !== undefined && !settled.includes(g));
  if (!open.length) return entries;
  const out = entries.slice();
  for (const g of open) {
    const at = [];
    out.forEach((e, i) => { if (e.group === g) at.push(i); });
    const sorted = at.map(i => out[i]).sort(compareTaken);
    at.forEach((i, k) => { out[i] = sorted[k]; });
  }
  return out;
}

export function reduce(s, intent) {
  switch (intent.type) {
    // New entries after the others; a taking (entries with a group) in its order. mark: the
    // entry marked at first, while none is.
    case 'add': {
      const added = intent.entries.slice();
      if (added.every(e => e.group !== undefined)) added.sort(compareTaken);
      const current = s.current ?? intent.mark ?? null;
      return syncOrder({ ...s, entries: [...s.entries, ...added], current });
    }
    // What the tags or the browser told about entries: [{ id, ...fields }]. Unsettled groups
    // take their new order.
    case 'learn': {
      const news = new Map(intent.updates.map(u => [u.id, u]));
      const groups = new Set();
      const entries = s.entries.map(e => {
        const u = news.get(e.id);
        if (!u) return e;
        if (u.track !== undefined && u.track !== e.track) groups.add(e.group);
        return { ...e, ...u };
      });
      return { ...s, entries: resort(entries, groups, s.settled) };
    }
    case 'play':
      return start(s, intent.id);
    // The library's part of the list is replaced by intent.entries; the first of them starts
    // (play), or intent.current is marked. What the element held and is gone is unloaded.
    case 'queue': {
      const entries = [...s.entries.filter(e => e.kind !== 'library'), ...intent.entries];
      const ids = new Set(entries.map(e => e.id));
      let t = { ...s, entries };
      if (!ids.has(t.current)) t = { ...t, current: null };
      if (intent.play) return start(t, intent.entries[0]?.id);
      if (intent.current !== undefined && ids.has(intent.current)) t = { ...t, current: intent.current };
      if (s.loaded !== null && !ids.has(s.loaded)) t = { ...t, loaded: null, command: { n: s.command.n + 1, what: 'unload' } };
      return t;
    }
    // The play button: pause what plays; else try a failed entry again, go on with what is
    // loaded, start the marked entry (or the first), or with an empty list sound the chord.
    case 'toggle':
      if (s.chord) return { ...s, chord: false };
      if (sounding(s)) return command(s, 'pause');
      if (s.loaded !== null && s.status !== 'failed') return command(s, 'play');
      if (s.entries.length) return start(s, s.current ?? s.entries[0].id);
      return { ...s, chord: true };
    case 'resume':
      if (sounding(s)) return s;
      return reduce(s, { type: 'toggle' });
    case 'pause':
      if (s.chord) return { ...s, chord: false };
      return s.loaded !== null ? command(s, 'pause') : s;
    case 'stopChord':
      return s.chord ? { ...s, chord: false } : s;
    case 'next':
      return start(s, after(s, 'next'), 'next');
    // More than 3 s into what is loaded (intent.at), back to its start; else the entry before.
    case 'previous':
      if (s.loaded !== null && s.status !== 'failed' && intent.at > 3) return command(s, 'restart');
      return start(s, after(s, 'previous'), 'previous');
    // The loaded entry is about to end, or begins its crossfade: what follows its end starts now,
    // its load command marked `ending` (the element going out plays out). Repeat one is left to
    // the end itself, which plays the entry again from its start.
    case 'ending': {
      if (intent.plays !== s.plays || s.loaded === null) return s;
      const next = after(s, 'ended');
      if (next === null || next === s.loaded) return s;
      const t = start(s, next, 'ended');
      return { ...t, command: { ...t.command, ending: true } };
    }
    // The audio element's own events: the status, and what follows the end of a track.
    case 'media': {
      if (intent.plays !== undefined && intent.plays !== s.plays) return s;
      const status = EVENT_STATUS[intent.event];
      if (!status) return s;
      if (intent.paused !== undefined && intent.paused !== s.paused) s = { ...s, paused: intent.paused };
      if (intent.event === 'ended') {
        const next = after(s, 'ended');
        // Repeat one plays the loaded track again from its start, without loading it anew.
        if (next !== null && next === s.loaded) return command({ ...s, status }, 'restart');
        return next !== null ? start({ ...s, status }, next, 'ended') : { ...s, status };
      }
      if (intent.event === 'error') {
        const entries = s.entries.map(e => (e.id === s.loaded && !e.failed ? { ...e, failed: true } : e));
        return { ...s, status, entries };
      }
      return { ...s, status };
    }
    // The notice of a failed entry has been shown: the next one plays, if that start is still
    // the latest and the entry still marked.
    case 'failedShown': {
      if (intent.plays !== s.plays || s.status !== 'failed' || s.current !== intent.id) return s;
      return start(s, after(s, 'failed'), 'failed');
    }
    // Removing the entry in the element stops it; the mark goes to the next that stays.
    case 'remove': {
      const gone = new Set(intent.ids);
      let t = s;
      if (gone.has(s.current)) {
        const current = after(s, 'removed', gone);
        t = { ...followOrder(t, current, 'removed'), current };
      }
      if (gone.has(s.loaded)) t = { ...t, loaded: null, command: { n: s.command.n + 1, what: 'unload' } };
      return syncOrder({ ...t, entries: s.entries.filter(e => !gone.has(e.id)) });
    }
    case 'volume':
      return { ...s, volume: Math.min(100, Math.max(0, Math.round(intent.volume))) };
    case 'mute':
      return { ...s, muted: intent.muted ?? !s.muted };
    case 'speed':
      return { ...s, speed: intent.speed };
    case 'eq':
      return { ...s, eq: intent.gains ? intent.gains.slice() : s.eq.map((g, i) => (i === intent.band ? intent.gain : g)) };
    case 'fx':
      return { ...s, fx: s.fx.map((v, i) => (i === intent.i ? intent.value : v)) };
    case 'binaural':
      return { ...s, carrier: intent.carrier ?? s.carrier, beat: intent.beat ?? s.beat };
    case 'theme':
      return { ...s, theme: intent.theme };
    // Remembered settings, checked by the storage module.
    case 'restore':
      return { ...s, ...intent.settings };
    default: {
      const arranged = arrange(s, intent);
      if (arranged === undefined) throw new Error('unknown intent ' + intent.type);
      return arranged;
    }
  }
}

// Whether the page sounds: the element plays, or loads to play, by its events (a failed source
// does not), or the demo chord sounds. The play button and the visualizer show this.
export const sounding = s => (!s.paused && s.status !== 'failed') || s.chord;

// The marked entry, or undefined. Entries never change in place, so the answer holds while the
// list and the mark stay the same: the views that ask on every change look it up once.
let marked = { entries: null, current: null, entry: undefined };
export function currentEntry(s) {
  if (s.entries !== marked.entries || s.current !== marked.current) {
    marked = { entries: s.entries, current: s.current, entry: s.entries.find(e => e.id === s.current) };
  }
  return marked.entry;
}

export function createStore(state = initialState()) {
  const listeners = [];
  let depth = 0;
  const queue = [];
  return {
    get: () => state,
    // An intent dispatched by a listener runs once the listeners of the current change are done,
    // so every listener sees every state in order.
    dispatch(intent) {
      queue.push(intent);
      if (depth) return;
      depth++;
      try {
        while (queue.length) {
          const before = state;
          state = reduce(state, queue.shift());
          if (state !== before) for (const fn of listeners.slice()) fn(state, before);
        }
      } finally {
        depth--;
      }
    },
    subscribe(fn) {
      listeners.push(fn);
      return () => { const i = listeners.indexOf(fn); if (i >= 0) listeners.splice(i, 1); };
    },
  };
}

export const store = createStore();
