// The list is the queue: what it shows is the order things play in. Pure functions over it: the
// repeat modes, moves of an entry, "Play next" (what plays after what is rules.js). Entries are
// plain data; nothing here touches the page.
import { shufflePlace } from './shuffle.js';

export const REPEAT_MODES = ['off', 'all', 'one'];
export const REPEAT_NAMES = { off: 'Repeat: off', all: 'Repeat: all', one: 'Repeat: one' };

// The button cycles off → all → one → off; anything unknown counts as off.
export function nextRepeat(mode) {
  const i = REPEAT_MODES.indexOf(mode);
  return REPEAT_MODES[(i + 1) % REPEAT_MODES.length];
}

// The list with the entry at `from` moved to stand at `to` (both indices of the list as it is).
export function moveEntry(list, from, to) {
  if (from < 0 || from >= list.length) return list;
  const t = Math.max(0, Math.min(list.length - 1, to));
  if (t === from) return list;
  const out = list.slice();
  const [e] = out.splice(from, 1);
  out.splice(t, 0, e);
  return out;
}

// "Play next": the entry at `index` moves to stand right after the current one (list order and,
// when shuffling, the shuffled order). The current entry itself stays where it is.
export function playNext(list, index, current, shuffle, idOf = e => e.id) {
  if (index === current || index < 0 || index >= list.length) return { list, shuffle };
  const to = index < current ? current : current + 1;
  return {
    list: moveEntry(list, index, to),
    shuffle: shuffle ? shufflePlace(shuffle, idOf(list[index]), false) : shuffle,
  };
}

// The six shipped tracks can be moved but stay; taken files and library entries can be removed.
export const removable = entry => entry.kind !== 'shipped';

// What a screen reader hears after a move from the keyboard.
export const movedText = (name, index, count) => `${name} moved to position ${index + 1} of ${count}`;
