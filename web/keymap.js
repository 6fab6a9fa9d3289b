// The keyboard: one keymap of page shortcuts, and one rule for when the focused control keeps a
// key. A control reached by keyboard keeps what it uses itself (a button or an entry Enter and
// Space, a select and a text field their letters, a slider its arrows). A control reached by a
// pointer click (an entry, a button, a pad, a select) keeps nothing: Space, K and the letters act
// on the player. How focus arrived is remembered as it arrives (pointerdown before the focus,
// any key before a Tab); :focus-visible cannot tell, as a key press turns it on.
// Keys 1 to 8 are the dub pads' own (dub.js).

// Input types that a key press activates, like a button.
const PRESSED = ['button', 'submit', 'reset', 'file', 'checkbox', 'radio', 'color', 'image'];
const SLIDER_KEYS = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown'];

// Whether el, focused by keyboard (byPointer false) or by a pointer, does something with key
// itself. A playlist entry is a button.
export function ownsKey(el, key, byPointer = false) {
  if (el.isContentEditable || el.tagName === 'TEXTAREA') return true;
  const clickable = el.tagName === 'BUTTON' || el.tagName === 'SELECT' || el.tagName === 'SUMMARY'
    || el.tagName === 'INPUT' && PRESSED.includes(el.type);
  if (byPointer && clickable) return false;
  if (el.tagName === 'SELECT') return true;
  if (el.tagName === 'INPUT') {
    if (el.type === 'range') return SLIDER_KEYS.includes(key);
    return PRESSED.includes(el.type) ? key === ' ' || key === 'Enter' : true;
  }
  if (el.tagName === 'BUTTON' || el.tagName === 'SUMMARY') return key === ' ' || key === 'Enter';
  if (el.tagName === 'A') return key === 'Enter';
  return false;
}

// t: the transport's actions and seeking.
export function keymap(store, { t }) {
  const SHORTCUTS = {
    ' ': [t.actions.toggle], k: [t.actions.toggle], n: [t.actions.next], p: [t.actions.previous],
    m: [() => store.dispatch({ type: 'mute' })],
    ArrowLeft: [e => t.seekBy(e.shiftKey ? -30 : -5), true], ArrowRight: [e => t.seekBy(e.shiftKey ? 30 : 5), true],
    Home: [() => t.seekTo(0)],
    ArrowUp: [() => store.dispatch({ type: 'volume', volume: store.get().volume + 5 }), true],
    ArrowDown: [() => store.dispatch({ type: 'volume', volume: store.get().volume - 5 }), true],
  };

  // How focus arrives: the last input before it.
  let lastInput = 'key';
  const arrived = new WeakMap(); // element -> 'pointer' | 'key'
  document.addEventListener('pointerdown', () => { lastInput = 'pointer'; }, true);
  document.addEventListener('keydown', () => { lastInput = 'key'; }, true);
  document.addEventListener('focusin', e => { arrived.set(e.target, lastInput); });
  const byPointer = el => arrived.get(el) === 'pointer';

  // On the seek bar itself the arrows seek as on the page, not by its 0.1 s step.
  const SEEK_KEYS = { ArrowLeft: -5, ArrowDown: -5, ArrowRight: 5, ArrowUp: 5 };
  document.getElementById('seek').addEventListener('keydown', e => {
    const s = SEEK_KEYS[e.key];
    if (!s || e.ctrlKey || e.metaKey || e.altKey) return;
    e.preventDefault();
    t.seekBy(e.shiftKey ? 6 * s : s);
  });

  document.addEventListener('keydown', e => {
    if (e.defaultPrevented || e.ctrlKey || e.metaKey || e.altKey) return;
    const [act, repeats] = SHORTCUTS[e.key.length === 1 ? e.key.toLowerCase() : e.key] || [];
    if (!act || ownsKey(e.target, e.key, byPointer(e.target))) return;
    e.preventDefault();
    if (repeats || !e.repeat) act(e);
  });
}
