// Level matching: the gain an entry plays at, from its tags' ReplayGain terms (R128 gains come
// already turned into them): `trackGain` and `albumGain` in dB, `trackPeak` and `albumPeak` as
// linear sample peaks (1 = full scale).
//   Off    every entry as mastered (0 dB)
//   Track  each entry at its track gain
//   Album  the album gain while the queue plays an album in order (the album's own dynamics kept
//          from track to track), else the track gain
// The peak guard keeps gain × peak at or under full scale, so no gain makes a sample clip. An entry
// with no gain at all, in a list where others have one, plays at the default, −6 dB out of the
// box: tagged tracks land around −18 LUFS, most untagged masters louder, so −6 dB keeps them
// from jumping out.
export const LEVEL_MODES = ['off', 'track', 'album'];
export const LEVEL_NAMES = { off: 'Off', track: 'Track', album: 'Album' };
export const DEFAULT_LEVEL_MODE = 'track';
export const DEFAULT_UNTAGGED_GAIN = -6;
export const UNTAGGED_RANGE = [-18, 0];

const finite = v => typeof v === 'number' && Number.isFinite(v);
const positive = v => finite(v) && v > 0;
export const dbToLinear = db => 10 ** (db / 20);

// { db, source } for one entry's tags: source is 'off', 'track', 'album' or 'default'.
// `album` says whether album gain applies (Album mode and the album playing in order).
// `othersTagged`: whether any entry of the list has a gain; while none has, there is nothing to
// match and untagged entries play as mastered.
export function levelGain(tags, mode, { album = mode === 'album', untagged = DEFAULT_UNTAGGED_GAIN, othersTagged = true } = {}) {
  if (mode === 'off') return { db: 0, source: 'off' };
  const t = tags || {};
  const pairs = [['track', t.trackGain, t.trackPeak], ['album', t.albumGain, t.albumPeak]];
  if (album) pairs.reverse();
  const [source, gain, peak] = pairs.find(([, g]) => finite(g)) || ['default', othersTagged ? untagged : 0, undefined];
  // The peak that belongs to the gain; failing that the other one, which for a track gain is at
  // least as high as its own (an album peak covers all its tracks).
  const guardPeak = positive(peak) ? peak : positive(t.albumPeak) ? t.albumPeak : positive(t.trackPeak) ? t.trackPeak : 0;
  const limit = guardPeak > 0 ? -20 * Math.log10(guardPeak) : Infinity;
  return { db: Math.min(gain, limit), source };
}

// The key under which entries count as one album: the album tag, with the album artist where the
// tags name one, else with the folder the entry lies in (a compilation's artists differ).
export function albumKey(entry) {
  if (!entry || !entry.album) return null;
  const dir = String(entry.path || '').replace(/[^/]*$/, '');
  const where = entry.albumArtist ? 'by ' + entry.albumArtist : `${entry.kind}:${entry.folder ?? ''}:${dir}`;
  return where + '\u0000' + entry.album;
}

// Whether the entry at `index` plays as part of an album in order: not shuffled, and its
// neighbour before or after in the list is from the same album.
export function playsAlbumInOrder(entries, index, shuffle) {
  if (shuffle) return false;
  const key = albumKey(entries[index]);
  if (!key) return false;
  return [index - 1, index + 1].some(i => i >= 0 && i < entries.length && albumKey(entries[i]) === key);
}

// Whether an entry carries a gain of either kind.
export const hasGain = e => !!e && (finite(e.trackGain) || finite(e.albumGain));

// A remembered untagged gain: whole dB within its range, else the default.
export function readUntagged(v) {
  return Number.isInteger(v) && v >= UNTAGGED_RANGE[0] && v <= UNTAGGED_RANGE[1] ? v : DEFAULT_UNTAGGED_GAIN;
}

export const readLevelMode = v => (LEVEL_MODES.includes(v) ? v : DEFAULT_LEVEL_MODE);
