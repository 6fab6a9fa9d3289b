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

// What follows, over the store's state (entries, current, repeat, shuffle and the shuffled
// `order`): the id of the entry that plays next, or null when nothing does.
//   why 'next':     the one after the current; after the last, the first (a new round when shuffled)
//   why 'previous': the one before; the first stays first, unless the list repeats; shuffled,
//                   back through what was played
//   why 'ended':    repeat one: the same again; else the one after, and after the last the
//                   first under repeat all, none under repeat off
//   why 'failed':   the next entry that has not failed, wrapping unless repeat is off, never the
//                   failed one itself: a list of failing files ends instead of circling
//   why 'removed':  entries still hold the removed ones, gone names their ids: the first after
//                   the current that stays, else the first that stays
export function following(state, why, gone = new Set()) {
  const list = state.entries;
  if (!list.length) return null;
  const at = list.findIndex(e => e.id === state.current);
  const wrap = why === 'ended' || why === 'removed' ? state.repeat === 'all' : state.repeat !== 'off';
  if (why === 'ended' && state.repeat === 'one' && at >= 0) return state.current;
  const sh = state.shuffle ? state.order : null;
  if (why === 'previous') {
    if (sh) return shufflePrevious(sh)?.id ?? list[Math.max(at, 0)].id;
    return list[at > 0 ? at - 1 : wrap ? list.length - 1 : 0].id;
  }
  // Candidates in playing order after the current: the rest of the shuffled round, or the list.
  let rest;
  if (sh) {
    rest = sh.order.slice(sh.at + 1);
    if (why === 'next' || wrap) {
      const round = shuffleNext({ ...sh, at: sh.order.length - 1 }, true);
      if (round) rest = [...rest, ...round.shuffle.order];
    }
    rest = rest.map(id => list.find(e => e.id === id)).filter(Boolean);
  } else {
    rest = list.slice(at + 1);
    if (why === 'next' || wrap) rest = [...rest, ...list.slice(0, at + 1)];
  }
  const ok = e => !gone.has(e.id) && !(why === 'failed' && (e.failed || e.id === state.current));
  const hit = rest.find(ok);
  if (hit) return hit.id;
  if (why === 'removed') return list.find(ok)?.id ?? null;
  return null;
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
