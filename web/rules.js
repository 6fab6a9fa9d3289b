// What plays after what: one pure rule for every kind of entry, and the order of a taking.
// The state is the store's (entries, current, repeat, shuffle); nothing here touches the page.
//
//   after(state, why, gone) -> the id of the entry that plays (or is marked) next, or null
// repeat ('off' | 'all' | 'one') and shuffle (with its order, shuffle.js) are read here and
// nowhere else.

import { shuffleNext, shufflePrevious } from './shuffle.js';

// Made at the first comparison: a collator's locale data takes some milliseconds to load, which
// the page's start-up need not wait for.
let collator = null;
const byName = () => (collator ||= new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' }));

// A taking in its order: folder path, then the track number where the tags gave one, then name.
export function compareTaken(a, b) {
  return byName().compare(a.folder || '', b.folder || '')
    || (a.track ?? Infinity) - (b.track ?? Infinity)
    || byName().compare(a.name, b.name);
}

// What follows, over the state (entries, current, repeat, shuffle and the shuffled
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
const REASONS = ['next', 'previous', 'ended', 'failed', 'removed'];

export function after(state, why, gone = new Set()) {
  if (!REASONS.includes(why)) throw new Error('no rule for ' + why);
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
