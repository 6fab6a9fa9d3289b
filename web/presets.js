// Equalizer presets: ten gains in whole dB (the sliders' steps, −12 to 12) for the bands at
// 31, 62, 125, 250, 500, 1k, 2k, 4k, 8k and 16k Hz, the first a low shelf and the last a high shelf.
// Gains stay moderate: the engine's preamp takes the largest boost back off the whole signal, so
// every dB of boost is a dB of loudness lost against Flat; a shape does the work, not its height.
export const BANDS = [31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000];
export const CUSTOM = 'Custom';
export const MIN_GAIN = -12, MAX_GAIN = 12;

export const PRESETS = [
  // The record as it was mastered.
  { name: 'Flat', gains: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0] },
  // Reggae lives on the bass line (60–125 Hz) and the off-beat skank, whose chop sits at 2–4 kHz;
  // a small dip at 500 Hz keeps the bass from muddying the guitar and the voice.
  { name: 'Reggae', gains: [4, 5, 3, 0, -2, -1, 1, 2, 1, 0] },
  // Dub strips the song to drum and bass: the sub (31–62 Hz) carries the weight, the mids where the
  // voice was are pulled back, and a little air keeps the echoes and the hi-hat's tails audible.
  { name: 'Dub', gains: [7, 6, 3, -1, -3, -3, -1, 1, 2, 2] },
  // Shelving lift of the lows, fading out before 500 Hz so voices keep their body.
  { name: 'Bass boost', gains: [6, 5, 4, 2, 0, 0, 0, 0, 0, 0] },
  // The mirror image for the top: presence from 2 kHz, most at the high shelf.
  { name: 'Treble boost', gains: [0, 0, 0, 0, 0, 1, 2, 4, 5, 6] },
  // Speech intelligibility lies at 1–4 kHz; the low end that masks it is cut, sibilance left alone.
  { name: 'Vocal', gains: [-3, -2, -1, 1, 3, 4, 4, 3, 1, 0] },
  // Equal-loudness contours: at low listening levels the ear loses the lows most and the very
  // highs next, so both ends are lifted and the 1–2 kHz region, where it is most sensitive, is not.
  { name: 'Loudness', gains: [6, 5, 3, 1, 0, -1, 0, 1, 3, 4] },
  // The "smile": kick and bass guitar up, boxy low mids down, cymbals and pick attack up.
  { name: 'Rock', gains: [4, 3, 2, -1, -2, -1, 1, 3, 4, 4] },
  // Orchestral recordings are balanced as they are; a touch of the low strings' weight and the
  // hall's air, nothing in the mids where the instruments' colour is.
  { name: 'Classical', gains: [2, 1, 0, 0, 0, 0, 0, 1, 2, 2] },
];

const isGains = g => Array.isArray(g) && g.length === BANDS.length &&
  g.every(v => Number.isInteger(v) && v >= MIN_GAIN && v <= MAX_GAIN);

// The name of the first preset (built in, then the user's) whose gains are `gains`, else "Custom".
export function presetName(gains, userPresets = []) {
  const hit = [...PRESETS, ...userPresets].find(p => p.gains.every((v, i) => v === +gains[i]));
  return hit ? hit.name : CUSTOM;
}

// The gains of a preset by name, or null.
export function presetGains(name, userPresets = []) {
  const p = [...PRESETS, ...userPresets].find(x => x.name === name);
  return p ? p.gains.slice() : null;
}

// A name for a user's preset: trimmed, 1 to 40 characters, not a built-in name nor "Custom".
export function presetNameProblem(name) {
  const n = String(name ?? '').trim();
  if (!n) return 'A preset needs a name.';
  if (n.length > 40) return 'A preset name has at most 40 characters.';
  if (n === CUSTOM || PRESETS.some(p => p.name.toLowerCase() === n.toLowerCase())) return `"${n}" is a built-in name.`;
  return '';
}

// The user's presets with `name` saved as `gains`: a preset of the same name is replaced in place.
export function savePreset(userPresets, name, gains) {
  const n = String(name).trim();
  if (presetNameProblem(n) || !isGains(gains)) return userPresets;
  const p = { name: n, gains: gains.slice() };
  const i = userPresets.findIndex(x => x.name === n);
  return i < 0 ? [...userPresets, p] : userPresets.map((x, j) => (j === i ? p : x));
}

export const deletePreset = (userPresets, name) => userPresets.filter(p => p.name !== name);

// The user's presets as remembered, keeping only well-formed ones (storage may hold anything).
export function readPresets(stored) {
  if (!Array.isArray(stored)) return [];
  return stored.reduce((list, p) => (p && typeof p.name === 'string' ? savePreset(list, p.name, p.gains) : list), []);
}

// The largest boost of a set of gains, in dB (0 when nothing is boosted): what a preamp must take off.
export const headroomNeeded = gains => Math.max(0, ...gains.map(Number));
