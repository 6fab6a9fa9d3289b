// The playlist's audio elements and which of them plays now. With two, one plays (or is paused,
// or holds nothing) while the other readies the entry that follows, so that at the end of a
// track the next one starts at once; the media binding (media.js) alone hands over between
// them. Whoever follows the playing element reads `now` and hears it through on(type, fn),
// which passes on the events of whichever element plays now, and onSwap(fn) for the hand-over.
export function createDecks(make, count = 2) {
  const elements = Array.from({ length: count }, make);
  let at = 0;
  const swaps = [];
  return {
    elements,
    get now() { return elements[at]; },
    // The element that readies what follows, or null with a single element.
    get standby() { return count > 1 ? elements[1 - at] : null; },
    on(type, fn) {
      for (const el of elements) el.addEventListener(type, e => { if (el === elements[at]) fn(e); });
    },
    onSwap(fn) { swaps.push(fn); },
    // The standby becomes the playing element (media.js calls this, nothing else does).
    swap() {
      if (count < 2) return;
      const before = elements[at];
      at = 1 - at;
      for (const fn of swaps.slice()) fn(elements[at], before);
    },
  };
}

// The decks of one element, for a caller handed a single element (or a stand-in).
export const asDecks = media => (media.elements ? media : createDecks(() => media, 1));
