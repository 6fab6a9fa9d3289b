// The list is the queue: what it shows is the order things play in. Pure functions over it: what
// plays after a next, previous, end or failure under the repeat mode and shuffle, moves of an
// entry, "Play next". Entries are plain data; nothing here touches the page.
import { shuffleNext, shufflePrevious, shufflePlace } from './shuffle.js';

export const REPEAT_MODES = ['off', 'all', 'one'];
export const REPEAT_NAMES = { off: 'Repeat: off', all: 'Repeat: all', one: 'Repeat: one' };

// The button cycles off → all → one → off; anything unknown counts as off.
export function nextRepeat(mode) {
  const i = REPEAT_MODES.indexOf(mode);
  return REPEAT_MODES[(i + 1) % REPEAT_MODES.length];
}

// What follows `event` from the entry at index `current` of a list of `ids`:
//   { index, shuffle }  play the entry at index (shuffle: the order from then on, when shuffling)
//   { stop: true }      nothing follows: the list stops where it is
// Repeat one holds at an entry's own end only; asked for the next or previous entry, it moves on
// like repeat all, and a failed entry is never repeated. Repeat off stops after the last entry
// (the next of the last is nothing) and keeps the first first going back.
export function step({ ids, current, repeat, shuffle }, event) {
  const n = ids.length;
  if (!n) return { stop: true };
  if (event === 'ended' && repeat === 'one' && current >= 0 && current < n) return { index: current, shuffle };
  const wrap = repeat === 'all' || (repeat === 'one' && event !== 'ended');
  if (shuffle) {
    const move = event === 'previous' ? shufflePrevious(shuffle) : shuffleNext(shuffle, wrap);
    if (!move) return event === 'previous' ? { index: current, shuffle } : { stop: true };
    return { index: ids.indexOf(move.id), shuffle: move.shuffle };
  }
  if (event === 'previous') {
    if (current > 0) return { index: current - 1 };
    return { index: wrap ? n - 1 : 0 };
  }
  if (current + 1 < n) return { index: current + 1 };
  return wrap ? { index: 0 } : { stop: true };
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
