// The Library view beside the playlist: the server's tracks as one windowed list, as all tracks
// in a chosen order or as artists and their albums, narrowed by the search field as one types.
// A track activated there starts, and the rest of the view as it is shown follows it as the
// library's part of the list; "Play" on an artist or album queues all of it in album order.
// Tags are read by the page's reader in its worker over byte ranges of /music/ID, the rows in
// view first, and kept in IndexedDB; covers come from the tags or the folder's cover file.
// Without a library (no index, or no folders in it) nothing of this is built.
import { $, clock, painted } from './dom.js';
import { newId } from './playlist.js';
import { readTags } from './tags.js';
import workerSource from 'tags-worker-source';
import { loadIndex, remoteFile, createTagQueue, FORBIDDEN_NOTE } from './library-source.js';
import { createTagCache, idbStore } from './tag-cache.js';
import { tracksFromIndex, sortTracks, resort, groupByArtist, search, narrows, searchKey, playOrder, titleOf, artistOf, albumOf } from './library-view.js';

export const ROW = 40; // px: every row of the list is this tall, so the window is pure arithmetic
const OVERSCAN = 8;
const TAGS_IN_FLIGHT = 4;
// While tags arrive, the order is worked out again at most this often.
const RESORT_EVERY = 1000;
// Tags applied to the view in one turn of the page, however many arrive at once (the cache
// answers for thousands): each turn stays short, and the page draws between them.
const APPLY_EACH = 400;
const SCAN_WAIT = 10000;

export const EMPTY_NOTE = 'Your library has no tracks yet.';
export const goneNote = n => (n === 1 ? '1 file you added is no longer available' : n + ' files you added are no longer available');

const SORT_NAMES = { artist: 'Artist', album: 'Album', track: 'Track number', title: 'Title', added: 'Date added' };

function el(tag, props = {}, ...kids) {
  const e = Object.assign(document.createElement(tag), props);
  e.append(...kids);
  return e;
}

// The fields a store entry shows, from a track's tags.
const entryFields = t => {
  const f = { title: t.tags.title, artist: artistOf(t) || undefined, album: t.tags.album, duration: t.tags.duration, track: t.tags.track };
  for (const k of Object.keys(f)) if (f[k] === undefined || f[k] === '') delete f[k];
  if (t.missing) f.missing = true;
  return f;
};

export function library(store, { fetchFn = (...a) => fetch(...a), indexedDB = window.indexedDB } = {}) {
  let tracks = [], byId = new Map(), coverOfDir = new Map(), state = 'loading';
  let ranges = 0, readCount = 0;
  const keys = new WeakMap();
  const keyOf = t => { let k = keys.get(t); if (k === undefined) keys.set(t, (k = searchKey(t))); return k; };
  let resolveReady;
  const ready = new Promise(r => { resolveReady = r; });
  const listeners = [];

  // ---- the markup, made only when a library is served ----
  let section, list, box, search$, mode$, sort$, note;
  function build() {
    const anchor = $('#clearMine');
    search$ = el('input', { type: 'search', id: 'libSearch', autocomplete: 'off' });
    mode$ = el('select', { id: 'libMode' }, el('option', { value: 'tracks', textContent: 'All tracks' }), el('option', { value: 'artists', textContent: 'Artists and albums' }));
    sort$ = el('select', { id: 'libSort' }, ...Object.entries(SORT_NAMES).map(([value, textContent]) => el('option', { value, textContent })));
    note = el('p', { className: 'hint', id: 'libNote', role: 'status' });
    list = el('ul', { className: 'libRows', id: 'libRows' });
    list.setAttribute('aria-label', 'Library');
    box = el('div', { className: 'libBox', tabIndex: -1 }, list);
    section = el('section', { id: 'library' },
      el('h2', { className: 'libHead', id: 'libHead', textContent: 'Library' }),
      el('div', { className: 'libBar' },
        el('label', { htmlFor: 'libSearch', textContent: 'Search library' }), search$,
        el('label', { htmlFor: 'libMode', textContent: 'Show' }), mode$,
        el('label', { htmlFor: 'libSort', textContent: 'Sort by' }), sort$),
      note, box);
    section.setAttribute('aria-labelledby', 'libHead');
    anchor.after(section);
  }

  // ---- what the view shows: rows in order, made again when the query, mode, sort or tags change ----
  // All tracks: the rows are the tracks found, each made when it is drawn; artists and albums: a
  // list of rows. The order is kept between changes: tracks whose tags came since (moved) are put
  // in their places, and a query that goes on typing searches only what the one before found.
  let rows = null, count = 0, viewTracks = [], made = 0;
  let sorted = null, sortedBy = null, lastSort = 0, sortTimer = null;
  let found = [], foundIn = null, foundFor = null;
  const moved = new Set();
  const rowAt = i => (rows ? rows[i] : { kind: 'track', t: viewTracks[i], at: i });
  function order() {
    clearTimeout(sortTimer);
    sortTimer = null;
    const by = sort$.value;
    if (!sorted || sortedBy !== by || moved.size > tracks.length / 4) { sorted = sortTracks(tracks, by); sortedBy = by; }
    else if (moved.size) sorted = resort(sorted, moved, by);
    moved.clear();
    lastSort = performance.now();
    const query = search$.value;
    found = foundIn === sorted && narrows(foundFor, query) ? search(found, query, keyOf) : search(sorted, query, keyOf);
    foundIn = sorted;
    foundFor = query;
    if (mode$.value === 'artists') {
      rows = [];
      viewTracks = [];
      for (const a of groupByArtist(found)) {
        rows.push({ kind: 'artist', group: a });
        for (const al of a.albums) {
          rows.push({ kind: 'album', group: al });
          for (const t of al.tracks) { rows.push({ kind: 'track', t, at: viewTracks.length }); viewTracks.push(t); }
        }
      }
      count = rows.length;
    } else {
      rows = null;
      viewTracks = found;
      count = found.length;
    }
    made++;
    // Artists and albums have their own order: the choice of one stands aside meanwhile.
    sort$.hidden = sort$.labels[0].hidden = mode$.value === 'artists';
    list.style.height = count * ROW + 'px';
    if (!tracks.length) say(EMPTY_NOTE);
    else if (!count) say('No track matches “' + query.trim() + '”.');
    else say(gone ? goneNote(gone) : '');
    draw(true);
  }

  // ---- the window: only the rows in view (and a few either side) are elements ----
  const shown = new Map(); // row index -> li
  const rowOf = new WeakMap(); // element -> row
  let drawnMade = -1;
  function draw(all = false) {
    if (all || drawnMade !== made) { for (const li of shown.values()) li.remove(); shown.clear(); drawnMade = made; }
    const top = box.scrollTop, height = box.clientHeight || 400;
    const from = Math.max(0, Math.floor(top / ROW) - OVERSCAN), to = Math.min(count, Math.ceil((top + height) / ROW) + OVERSCAN);
    for (const [i, li] of shown) if (i < from || i >= to) { li.remove(); shown.delete(i); }
    const want = [];
    for (let i = from; i < to; i++) {
      const r = rowAt(i);
      if (r.kind === 'track' && !r.t.read) want.push(r.t);
      let li = shown.get(i);
      if (li && li.drawn === r.t?.tags && li.missing === r.t?.missing && li.current === isCurrent(r)) continue;
      const fresh = rowElement(r, i);
      if (li) li.replaceWith(fresh); else list.append(fresh);
      shown.set(i, fresh);
    }
    if (want.length) tagQueue?.want(want);
    if (rows) coversFor(rows.slice(from, to));
  }
  let currentUrl = null;
  const isCurrent = r => r.kind === 'track' && r.t.url === currentUrl;
  function rowElement(r, i) {
    const li = el('li', { className: 'lib-' + r.kind });
    li.style.top = i * ROW + 'px';
    rowOf.set(li, r);
    if (r.kind === 'track') {
      const t = r.t, artist = artistOf(t), album = albumOf(t);
      const btn = el('button', { type: 'button', className: 'libPlay' },
        el('span', { className: 't', textContent: titleOf(t) }),
        el('span', { className: 'sub', textContent: [artist, album].filter(Boolean).join(' · ') || t.path }));
      btn.title = t.path;
      li.append(btn);
      if (t.missing) li.append(el('span', { className: 'miss', textContent: 'missing' }));
      li.append(el('span', { className: 'dur', textContent: t.tags.duration ? clock(t.tags.duration) : '' }));
      li.drawn = t.tags;
      li.missing = t.missing;
      li.current = isCurrent(r);
      if (li.current) { li.classList.add('on'); btn.setAttribute('aria-current', 'true'); }
    } else {
      const g = r.group;
      // The button first: a long name runs out at the row's end, never under it.
      const play = el('button', { type: 'button', className: 'btn libGroupPlay', textContent: 'Play' });
      play.setAttribute('aria-label', 'Play ' + (r.kind === 'album' ? 'album ' : 'artist ') + g.name);
      li.append(play);
      if (r.kind === 'album') {
        const src = g.tracks.map(coverUrlOf).find(Boolean);
        li.append(src ? el('img', { className: 'thumb', src, alt: '' }) : el('span', { className: 'thumb', textContent: '💿' }));
      }
      const name = r.kind === 'album' && g.year ? g.name + ' (' + g.year + ')' : g.name;
      li.append(el('span', { className: 't', textContent: name }));
      // Never the current one: a draw keeps it as it is (a cover that comes redraws them all).
      li.current = false;
    }
    return li;
  }

  // ---- playing ----
  function entryOf(t) {
    return { id: newId(), kind: 'library', name: t.name, url: t.url, folder: t.path.slice(0, t.path.lastIndexOf('/') + 1).replace(/\/$/, ''), ...entryFields(t) };
  }
  function queue(picked, play, current) {
    const entries = picked.map(entryOf);
    store.dispatch({ type: 'queue', entries, play, current: current === undefined ? undefined : entries[current]?.id });
    return entries;
  }
  function onClick(e) {
    const li = e.target.closest('li'), r = li && rowOf.get(li);
    if (!r) return;
    if (r.kind === 'track' && e.target.closest('.libPlay')) queue(viewTracks.slice(r.at), true);
    else if (r.kind !== 'track' && e.target.closest('.libGroupPlay')) queue(playOrder(r.group), true);
  }

  // ---- tags: from the cache, else read in the worker ----
  let tagQueue = null, worker = null, asked = 0;
  const writes = new Set();
  const keep = p => { writes.add(p); p.finally(() => writes.delete(p)).catch(() => {}); return p; };
  const waiting = new Map();
  function readRemote(t) {
    const url = new URL(t.url, location.href).href;
    if (!worker && typeof Worker === 'function') {
      try {
        worker = new Worker(URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' })));
        worker.onmessage = e => { const w = waiting.get(e.data.id); waiting.delete(e.data.id); w?.(e.data); };
      } catch { worker = false; }
    }
    if (!worker) {
      const file = remoteFile(url, t.size, fetchFn);
      return readTags(file).then(tags => ({ tags, ranges: file.ranges, missing: file.missing }));
    }
    const id = ++asked;
    return new Promise(resolve => { waiting.set(id, resolve); worker.postMessage({ id, url, size: t.size }); });
  }
  // Tags that came (from the cache or the reader) wait here and are applied APPLY_EACH at a time.
  let arriving = [], applying = null;
  const drainWaiters = [];
  function learned(batch) {
    // Read: from the cache or the file; it is not asked for again in this page.
    for (const x of batch) { arriving.push(x); x.track.read = true; }
    applying ||= setTimeout(apply, 0);
  }
  function apply() {
    applying = null;
    const chunk = arriving.length > APPLY_EACH ? arriving.splice(0, APPLY_EACH) : arriving.splice(0);
    const updates = new Map();
    for (const { track, tags } of chunk) {
      const t = byId.get(track.id);
      if (!t) continue;
      if (tags.missing) t.missing = true;
      else t.tags = tags;
      keys.set(t, searchKey(t));
      moved.add(t);
      updates.set(t.url, t);
    }
    if (updates.size) {
      const s = store.get(), learn = [];
      for (const e of s.entries) if (e.kind === 'library' && updates.has(e.url)) learn.push({ id: e.id, ...entryFields(updates.get(e.url)) });
      if (learn.length) store.dispatch({ type: 'learn', updates: learn });
    }
    // A new order only now and then while tags pour in; the rows in view show their tags at once.
    if (performance.now() - lastSort >= RESORT_EVERY) order();
    else {
      draw();
      sortTimer ||= setTimeout(order, RESORT_EVERY);
    }
    listeners.forEach(fn => fn());
    if (arriving.length) applying = setTimeout(apply, 0);
    else drainWaiters.splice(0).forEach(fn => fn());
  }
  const drained = () => (applying ? new Promise(resolve => drainWaiters.push(resolve)) : Promise.resolve());
  // The search keys of tracks without tags yet, a slice a turn, so that the first keystroke finds
  // them made.
  function prepareKeys(from = 0) {
    const end = Math.min(tracks.length, from + APPLY_EACH * 4);
    for (let i = from; i < end; i++) keyOf(tracks[i]);
    if (end < tracks.length) setTimeout(() => prepareKeys(end), 0);
  }

  // ---- covers: the picture in the tags, else the folder's cover file ----
  const coverUrls = new Map(); // track id -> object URL or address
  const coverReads = new Set();
  function coverUrlOf(t) {
    if (coverUrls.has(t.id)) return coverUrls.get(t.id);
    if (!t.tags.cover) return coverOfDir.get(t.folder + ':' + t.path.slice(0, Math.max(0, t.path.lastIndexOf('/')))) || null;
    return null;
  }
  async function readCover(t) {
    if (!t.tags.cover || coverUrls.has(t.id) || coverReads.has(t.id)) return coverUrlOf(t);
    coverReads.add(t.id);
    const { mime, offset, length } = t.tags.cover;
    try {
      const buf = await remoteFile(t.url, t.size, fetchFn).slice(offset, offset + length).arrayBuffer();
      coverUrls.set(t.id, URL.createObjectURL(new Blob([buf], { type: mime || 'image/jpeg' })));
    } catch {
      coverUrls.set(t.id, coverUrlOf({ ...t, tags: {} }));
    }
    return coverUrls.get(t.id);
  }
  function coversFor(slice) {
    for (const r of slice) {
      if (r.kind !== 'album') continue;
      // Each picture is asked for once; the rows are drawn again when it is there.
      const t = r.group.tracks.find(x => x.tags.cover && !coverUrls.has(x.id));
      if (t && !coverReads.has(t.id)) readCover(t).then(() => draw(true));
    }
  }

  // ---- the art tile: the current library entry's cover in place of the palm ----
  const art = $('.art');
  let artFor = null;
  async function showArt(s, e) {
    const t = e && e.kind === 'library' && s.command.n > 0 ? byId.get(decodeURIComponent(e.url.slice(7))) : null;
    const key = t ? t.id + ':' + (t.tags.cover ? 1 : 0) : null;
    if (key === artFor) return;
    artFor = key;
    const src = t ? await readCover(t) : null;
    if (artFor !== key) return;
    if (src) {
      art.classList.add('cover');
      art.style.setProperty('--cover', 'url("' + src + '")');
      art.textContent = '';
    } else if (art.classList.contains('cover')) {
      art.classList.remove('cover');
      art.style.removeProperty('--cover');
      art.textContent = '🌴';
    }
    if (e && src && e.art !== src) store.dispatch({ type: 'learn', updates: [{ id: e.id, art: new URL(src, location.href).href }] });
  }

  function say(text) { if (note.textContent !== text) note.textContent = text; }
  let gone = 0;

  // ---- start ----
  async function start() {
    let got = await loadIndex(fetchFn);
    // The first scan of a run: its index comes once it is done (at most SCAN_WAIT).
    for (const until = Date.now() + SCAN_WAIT; got.state === 'ok' && got.index.scanning && !got.index.tracks.length && Date.now() < until;) {
      await new Promise(r => setTimeout(r, 200));
      got = await loadIndex(fetchFn);
    }
    if (got.state === 'forbidden') {
      state = 'forbidden';
      $('#clearMine').after(el('p', { className: 'hint', id: 'libNote', role: 'status', textContent: FORBIDDEN_NOTE }));
      resolveReady();
      return;
    }
    if (got.state !== 'ok' || !got.index.folders?.length) { state = 'none'; resolveReady(); return; }
    state = 'ok';
    tracks = tracksFromIndex(got.index);
    byId = new Map(tracks.map(t => [t.id, t]));
    for (const c of got.index.covers || []) if (c && typeof c.id === 'string') coverOfDir.set((c.folder | 0) + ':' + (c.dir || ''), '/music/' + encodeURIComponent(c.id));
    build();
    order();
    prepareKeys();
    box.addEventListener('scroll', () => draw(), { passive: true });
    list.addEventListener('click', onClick);
    search$.addEventListener('input', () => { box.scrollTop = 0; order(); });
    mode$.addEventListener('change', () => { box.scrollTop = 0; order(); });
    sort$.addEventListener('change', () => { box.scrollTop = 0; order(); });
    window.addEventListener('resize', () => draw());
    // The current entry and its cover follow the list, the mark and the loads: a change of volume,
    // levels or the like (many a second while a slider moves) is no pass over the entries.
    let seen = null;
    store.subscribe(s => {
      if (seen && seen.entries === s.entries && seen.current === s.current && seen.command.n === s.command.n) return;
      seen = s;
      const e = s.entries.find(x => x.id === s.current);
      const url = e && e.kind === 'library' ? e.url : null;
      if (url !== currentUrl) { currentUrl = url; draw(); }
      showArt(s, e);
    });

    const tagStore = indexedDB ? idbStore(indexedDB) : { getMany: async ids => ids.map(() => undefined), putMany: async () => {} };
    // The writes under way, so that "done" means kept too. A file found gone is not kept as such:
    // the next index tells whether it is back.
    const cache = createTagCache({ getMany: ids => tagStore.getMany(ids), putMany: r => keep(tagStore.putMany(r.filter(x => !x.tags.missing))) });
    const { known, due } = await cache.lookup(tracks);
    if (known.size) learned([...known].map(([id, tags]) => ({ track: byId.get(id), tags })).filter(x => x.track));
    tagQueue = createTagQueue({
      cache,
      inFlight: TAGS_IN_FLIGHT,
      onTags: learned,
      read: t => readRemote(t).then(r => {
        ranges += r.ranges || 0;
        readCount++;
        return r.missing ? { missing: true } : r.tags;
      }),
    });
    // Everything due, the rows in view before the rest.
    tagQueue.want(due);
    draw();
    resolveReady();
  }
  // The index is asked for once the page has painted: its answer shows only after a round trip.
  painted.then(start);

  return {
    ready,
    get state() { return state; },
    tracks: () => tracks,
    byId: id => byId.get(id),
    entryOf,
    queue,
    setGone(n) { gone = n; if (note) say(n ? goneNote(n) : ''); else if (n) { /* no view to say it in */ } },
    onChange: fn => listeners.push(fn),
    // For tests and benches: what the reader fetched and read, and when it is done.
    seam: {
      ranges: () => ranges,
      reads: () => readCount,
      idle: async () => {
        await ready;
        if (tagQueue) await tagQueue.idle();
        await drained();
        await Promise.allSettled([...writes]);
      },
      rows: () => count,
      state: () => state,
    },
  };
}
