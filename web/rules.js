// What plays after what: one pure rule for every kind of entry, and the order of a taking.
// The state is the store's (entries, current, repeat, shuffle); nothing here touches the page.
//
//   after(state, why) -> the id of the entry that plays (or is marked) next, or null
//     why 'next':     the entry after the current one; after the last, the first
//     why 'previous': the entry before the current one; the first stays first
//     why 'ended':    the entry after the current one; after the last, none (the list stops)
//     why 'failed':   as 'ended': a failed entry hands over to the one after it
//     why 'removed':  state.entries still holds the removed ones, gone names their ids: the first
//                     entry after the current one that stays, else the first that stays
// repeat and shuffle are read here and nowhere else: 'off' and false are the only values yet.

const byName = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

// A taking in its order: folder path, then the track number where the tags gave one, then name.
export function compareTaken(a, b) {
  return byName.compare(a.folder || '', b.folder || '')
    || (a.track ?? Infinity) - (b.track ?? Infinity)
    || byName.compare(a.name, b.name);
}

export function after(state, why, gone = new Set()) {
  const list = state.entries;
  if (!list.length) return null;
  const at = list.findIndex(e => e.id === state.current);
  switch (why) {
    case 'next':
      return list[(at + 1) % list.length].id;
    case 'previous':
      return list[Math.max(at - 1, 0)].id;
    case 'ended':
    case 'failed':
      return at >= 0 && at + 1 < list.length ? list[at + 1].id : null;
    case 'removed': {
      const stays = list.filter(e => !gone.has(e.id));
      if (!stays.length) return null;
      for (let i = at + 1; i > 0 && i < list.length; i++) if (!gone.has(list[i].id)) return list[i].id;
      return stays[0].id;
    }
    default:
      throw new Error('no rule for ' + why);
  }
}
