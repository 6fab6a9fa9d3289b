// What the page remembers, per page path, in local storage. The skin layer keeps its own key
// ("mp3-skin:" + path); every other setting lives in one versioned record, "lagoon:" + path.
// The keys of earlier versions (volume, mute, sliders) are read into the record once and then
// removed. Storage that cannot be read or written leaves the page as it is, unremembered.
import { readPresets } from './presets.js';
import { LEVEL_MODES, UNTAGGED_RANGE } from './levels.js';
import { readCrossfade } from './handover.js';

export const VERSION = 1;
export const recordKey = path => 'lagoon:' + path;
const OLD = path => ({ volume: 'mp3-volume:' + path, muted: 'mp3-muted:' + path, sliders: 'mp3-settings:' + path });

const inRange = (v, lo, hi) => typeof v === 'number' && v >= lo && v <= hi;
const numbers = (a, n, lo, hi) => Array.isArray(a) && a.length === n && a.every(v => inRange(v, lo, hi));

// Only well-formed values of a record count, each on its own; themes: the names a theme may have.
export function check(raw, themes = []) {
  const out = {};
  if (!raw || typeof raw !== 'object') return out;
  if (inRange(raw.volume, 0, 100)) out.volume = raw.volume;
  if (typeof raw.muted === 'boolean') out.muted = raw.muted;
  if (inRange(raw.speed, 0.5, 2)) out.speed = raw.speed;
  if (numbers(raw.eq, 10, -12, 12)) out.eq = raw.eq.slice();
  if (numbers(raw.fx, 4, 0, 100)) out.fx = raw.fx.slice();
  if (inRange(raw.carrier, 60, 500)) out.carrier = raw.carrier;
  if (inRange(raw.beat, 1, 40)) out.beat = raw.beat;
  if (themes.includes(raw.theme)) out.theme = raw.theme;
  if (Array.isArray(raw.presets)) out.presets = readPresets(raw.presets);
  if (raw.level && LEVEL_MODES.includes(raw.level.mode) && Number.isInteger(raw.level.untagged)
    && inRange(raw.level.untagged, ...UNTAGGED_RANGE)) out.level = { mode: raw.level.mode, untagged: raw.level.untagged };
  if (raw.crossfade !== undefined && readCrossfade(raw.crossfade) === raw.crossfade) out.crossfade = raw.crossfade;
  return out;
}

// The earlier keys as a record: volume as text, mute as "1"/"0", the sliders as JSON in which
// each value stands on its own.
function migrate(storage, path) {
  const old = OLD(path), rec = {};
  const v = storage.getItem(old.volume), m = storage.getItem(old.muted), sl = storage.getItem(old.sliders);
  if (v === null && m === null && sl === null) return null;
  if (v !== null && v.trim() !== '' && isFinite(+v)) rec.volume = +v;
  if (m !== null) rec.muted = m === '1';
  try {
    const s = JSON.parse(sl);
    if (s && typeof s === 'object') {
      for (const k of ['speed', 'carrier', 'beat']) if (Array.isArray(s[k])) rec[k] = s[k][0];
      // A slider value of the old record that is no setting keeps the slider's default.
      const eq = Array(10).fill(0), fx = [30, 45, 60, 75];
      if (Array.isArray(s.eq)) s.eq.forEach((g, i) => { if (i < 10 && inRange(g, -12, 12)) eq[i] = g; });
      if (Array.isArray(s.fx)) s.fx.forEach((g, i) => { if (i < 4 && inRange(g, 0, 100)) fx[i] = g; });
      if (Array.isArray(s.eq)) rec.eq = eq;
      if (Array.isArray(s.fx)) rec.fx = fx;
    }
  } catch { /* no sliders remembered */ }
  return rec;
}

// The record of this path: { version, ...settings }, migrated from the earlier keys when it
// does not exist yet. null when storage cannot be used.
export function load(storage, path, themes) {
  try {
    let raw = null;
    try { raw = JSON.parse(storage.getItem(recordKey(path))); } catch { raw = null; }
    if (!raw || raw.version !== VERSION) {
      const old = migrate(storage, path);
      if (old) {
        raw = { version: VERSION, ...check(old, themes) };
        storage.setItem(recordKey(path), JSON.stringify(raw));
        Object.values(OLD(path)).forEach(k => storage.removeItem(k));
      }
    }
    return check(raw, themes);
  } catch {
    return null;
  }
}

export function save(storage, path, settings) {
  try {
    storage.setItem(recordKey(path), JSON.stringify({ version: VERSION, ...settings }));
    return true;
  } catch {
    return false;
  }
}

// The part of the store's state that is remembered.
export const remembered = s => ({ volume: s.volume, muted: s.muted, speed: s.speed, eq: s.eq, fx: s.fx,
  carrier: s.carrier, beat: s.beat, theme: s.theme, presets: s.presets, level: s.level, crossfade: s.crossfade });

// Restores this path's record into the store, then keeps it up to date with every change.
// The page's storage is looked up lazily: reading localStorage itself may throw.
export function remember(store, { storage = () => localStorage, path = location.pathname, themes = [], theme } = {}) {
  let box = null;
  try { box = storage(); } catch { box = null; }
  const got = box ? load(box, path, themes) : null;
  if (!got) {
    if (theme) store.dispatch({ type: 'theme', theme });
    return;
  }
  // A theme outside the catalogue is shown but not remembered: the one before it stays.
  let kept = got.theme;
  const record = s => {
    if (themes.includes(s.theme)) kept = s.theme;
    const r = remembered(s);
    if (kept) r.theme = kept;
    else delete r.theme;
    return r;
  };
  // An address that names a theme wins over the remembered one, and is remembered itself.
  store.dispatch({ type: 'restore', settings: theme ? { ...got, theme } : got });
  let last = JSON.stringify(record(store.get()));
  if (theme && themes.includes(theme) && theme !== got.theme) save(box, path, record(store.get()));
  // Most changes touch nothing remembered: those are left before the record is written out as text.
  const KEYS = Object.keys(remembered(store.get()));
  store.subscribe((s, before) => {
    if (KEYS.every(k => s[k] === before[k])) return;
    const now = JSON.stringify(record(s));
    if (now === last) return;
    last = now;
    save(box, path, record(s));
  });
}
