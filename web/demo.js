// Demo mode (?demo): the first entry plays on a loop, with a progress line under the now-playing
// line that names the current entry's file, its state and its times.
import { $, q, clock } from './dom.js';
import { audio } from './engine.js';
import { sounding } from './store.js';

export function demoMode(store) {
  if (!q.has('demo')) return;
  setTimeout(() => {
    const first = store.get().entries[0];
    if (first) store.dispatch({ type: 'play', id: first.id });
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
