// Demo mode (?demo): the first entry (or the one remembered: options.first resolves to its id)
// plays under "Repeat: one", with a progress line under the now-playing line that names the
// current entry's file, its state and its times.
import { $, q, clock } from './dom.js';
import { decks } from './engine.js';
import { sounding, currentEntry } from './store.js';

export function demoMode(store, { first = Promise.resolve(null) } = {}) {
  if (!q.has('demo')) return;
  // Repeat one from the start, shown on its button; the user may change it.
  store.dispatch({ type: 'repeat', mode: 'one' });
  setTimeout(async () => {
    // The entry remembered from the last visit, else the first.
    const remembered = await first.catch(() => null);
    const id = remembered ?? store.get().entries[0]?.id;
    if (id !== undefined) store.dispatch({ type: 'play', id });
    const prog = document.createElement('div');
    prog.id = 'mp3prog';
    prog.setAttribute('style', 'font:600 15px system-ui;margin:6px 0;color:var(--ok,#3fb950)');
    $('#track').after(prog);
    setInterval(() => {
      const s = store.get(), e = currentEntry(s);
      prog.textContent = (sounding(s) ? '▶ PLAYING ' : '⏸ PAUSED ') + (e ? e.name : '') +
        ' · ' + clock(decks.now.currentTime) + ' / ' + clock(decks.now.duration);
    }, 250);
  }, 400);
}
