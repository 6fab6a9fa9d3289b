// Where the listener left off, for a page that serves a library: the list's library part (by
// track id), the shipped entries and taken files (by name), the marked entry and how far into it
// the element was. Kept per page path in local storage ("lagoon-queue:" + path) and brought back
// once the library's index is known; taken files cannot be read again after a reload, so they
// are counted as gone. The remembered entry then waits at its position: the next start of it
// (a press, or demo mode) goes on from there.
import { asDecks } from './deck.js';

export const queueKey = path => 'lagoon-queue:' + path;
const SAVE_EVERY = 2000;

// The part of the state that is remembered: [{ lib: ID } | { shipped: NAME } | { taken: NAME }],
// the index of the marked entry in it, and the position in seconds.
const queueOf = entries => entries.map(e => (e.kind === 'library' ? { lib: decodeURIComponent(e.url.slice(7)) } : { [e.kind]: e.name }));
export function snapshot(s, at) {
  const current = s.entries.findIndex(e => e.id === s.current);
  return { v: 1, queue: queueOf(s.entries), current, at: Math.max(0, +at || 0) };
}
// The same entries in the same order: what a tag or a failure learned leaves as it was.
const sameList = (a, b) => !!a && !!b && a.length === b.length && a.every((e, i) => e.id === b[i].id);

// The remembered record as entries again: { entries: library entries to queue, current (an id of
// the store or of those entries, or null), at, gone }.
export function restore(record, s, lib) {
  if (!record || record.v !== 1 || !Array.isArray(record.queue)) return null;
  const libEntries = [];
  let current = null, gone = 0;
  record.queue.forEach((q, i) => {
    let id = null;
    if (q && typeof q.lib === 'string') {
      const t = lib.byId(q.lib);
      if (t) { const e = lib.entryOf(t); libEntries.push(e); id = e.id; }
    } else if (q && typeof q.shipped === 'string') {
      id = s.entries.find(e => e.kind === 'shipped' && e.name === q.shipped)?.id ?? null;
    } else if (q && typeof q.taken === 'string') gone++;
    if (i === record.current) current = id;
  });
  return { entries: libEntries, current, at: Number.isFinite(record.at) && record.at > 0 ? record.at : 0, gone };
}

// media: the decks of deck.js, or one element (or a stand-in with currentTime, duration, paused
// and events): what is read and heard is the element that plays now.
export function resume(store, lib, { media, storage = () => localStorage, path = location.pathname, every = setInterval } = {}) {
  const decks = asDecks(media);
  let box = null;
  try { box = storage(); } catch { box = null; }
  let waiting = null; // { id, at }: the entry that goes on from its remembered position
  const ready = lib.ready.then(() => {
    if (lib.state !== 'ok' || !box) return null;
    let record = null;
    try { record = JSON.parse(box.getItem(queueKey(path))); } catch { record = null; }
    const got = restore(record, store.get(), lib);
    if (got) {
      lib.setGone(got.gone);
      if (got.entries.length || got.current !== null) store.dispatch({ type: 'queue', entries: got.entries, play: false, current: got.current ?? undefined });
      if (got.current !== null) waiting = { id: got.current, at: got.at };
    }
    follow();
    return waiting ? waiting.id : null;
  });

  // The queue's part of the record is written out again only when the list itself changed, not
  // for each tag learned nor each position saved while a long queue plays.
  let written = null, queueText = '[]';
  function save() {
    const s = store.get();
    // Before the remembered entry has started again, its remembered position holds.
    const at = waiting && waiting.id === s.current ? waiting.at : s.loaded === s.current ? decks.now.currentTime : 0;
    if (!sameList(written, s.entries)) queueText = JSON.stringify(queueOf(s.entries));
    written = s.entries;
    // As JSON.stringify(snapshot(s, at)) would write it.
    const record = '{"v":1,"queue":' + queueText + ',"current":' + s.entries.findIndex(e => e.id === s.current) + ',"at":' + Math.max(0, +at || 0) + '}';
    try { box.setItem(queueKey(path), record); } catch { /* unremembered */ }
  }
  function follow() {
    let last = null;
    store.subscribe(s => {
      if ((s.entries !== last?.entries && !sameList(s.entries, last?.entries)) || s.current !== last?.current) save();
      last = s;
    });
    decks.on('loadedmetadata', () => {
      const audio = decks.now;
      const s = store.get();
      if (waiting && s.loaded === waiting.id) {
        if (waiting.at < (audio.duration || Infinity)) audio.currentTime = waiting.at;
        waiting = null;
      } else if (waiting && s.loaded !== null) waiting = null;
    });
    every(() => { if (!decks.now.paused) save(); }, SAVE_EVERY);
    globalThis.addEventListener?.('pagehide', save);
    decks.on('pause', save);
    decks.on('seeked', save);
  }
  // Resolves to the id of the remembered entry (demo mode readies it), or null.
  return { ready };
}
