// Demo mode (?demo): the first entry (or the one remembered: options.first resolves to its id)
// plays on a loop, with a progress line under the now-playing
// line that names the current entry's file, its state and its times.
import { $, q, clock } from './dom.js';
import { audio } from './engine.js';
import { sounding } from './store.js';

export function demoMode(store, { first = Promise.resolve(null) } = {}) {
  if (!q.has('demo')) return;
  setTimeout(async () => {
    const remembered = await first.catch(() => null);
    const id = remembered ?? store.get().entries[0]?.id;
    if (id !== undefined) store.dispatch({ type: 'play', id });
    audio.loop = true;
    const prog = document.createElement('div');
    prog.id = 'mp3prog';
    prog.setAttribute('style', 'font:600 15px system-ui;margin:6px 0;color:var(--ok,#3fb950)');
    $('#track').after(prog);
    setInterval(() => {
      const s = store.get(), e = s.entries.find(x => x.id === s.current);
      prog.textContent = (sounding(s) ? '▶ PLAYING ' : '⏸ PAUSED ') + (e ? e.name : '') +
        ' · ' + clock(audio.currentTime) + ' / ' + clock(audio.duration);
    }, 250);
  }, 400);
}
