// The now-playing line: the marked entry once anything was started (the markup's text before),
// "FILE — TITLE — ARTIST" as far as they are known, and " — can't be played" while it failed.
import { $ } from './dom.js';
import { currentEntry } from './store.js';

export const CANT = " — can't be played";
export function nowLine(s) {
  const e = currentEntry(s);
  if (!e || s.command.n === 0) return null;
  const text = [e.name, e.title, e.artist].filter(Boolean).join(' — ');
  return s.status === 'failed' && e.failed && s.loaded === s.current ? text + CANT : text;
}

export function nowPlayingView(store) {
  const line = $('#track');
  store.subscribe(s => {
    const text = nowLine(s);
    if (text !== null && line.textContent !== text) line.textContent = text;
  });
}
