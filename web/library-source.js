// The library as the server lists it: the index from /api/library, the files as byte ranges of
// /music/ID, and the reading of their tags a few at a time, those the view shows first, from the
// cache where it holds them. No DOM here: the view asks for tags and hears of them.

export const FORBIDDEN_NOTE = 'Open the address the player printed to see your library.';

// { state: 'ok', index } | { state: 'forbidden' } (opened without the key) | { state: 'none' }
// (no library served, an old server, or no answer).
export async function loadIndex(fetchFn = fetch) {
  let res;
  try {
    res = await fetchFn('/api/library', { credentials: 'same-origin', cache: 'no-store' });
  } catch (e) {
    return { state: 'none' };
  }
  if (res.status === 403) return { state: 'forbidden' };
  if (!res.ok) return { state: 'none' };
  try {
    const index = await res.json();
    return index && Array.isArray(index.tracks) ? { state: 'ok', index } : { state: 'none' };
  } catch (e) {
    return { state: 'none' };
  }
}

// A file of the library as the tag reader reads a Blob: its size, and slices fetched as byte
// ranges when they are read. `ranges` counts the requests, for the view's own accounting;
// `missing` is set once one was answered 404 (the file is gone since the scan).
export function remoteFile(url, size, fetchFn = fetch) {
  const file = {
    size,
    ranges: 0,
    missing: false,
    slice(start = 0, end = size) {
      start = Math.max(0, Math.min(size, start));
      end = Math.max(start, Math.min(size, end));
      return {
        size: end - start,
        async arrayBuffer() {
          if (end === start) return new ArrayBuffer(0);
          file.ranges++;
          // Past the browser's cache: the tag cache keeps what was read, and a file gone since
          // must be seen as gone.
          const res = await fetchFn(url, { headers: { Range: `bytes=${start}-${end - 1}` }, credentials: 'same-origin', cache: 'no-store' });
          if (res.status === 404) file.missing = true;
          if (res.status === 404) throw Object.assign(new Error('missing'), { missing: true });
          if (!res.ok) throw new Error('HTTP ' + res.status);
          const buf = await res.arrayBuffer();
          // A server that ignores the range answers the whole file: take the part asked for.
          return res.status === 206 ? buf : buf.slice(start, end);
        },
      };
    },
  };
  return file;
}

// Reads tags for tracks, `inFlight` at a time, the most recently wanted first. `read(track)`
// resolves to the tags; each result is remembered in the cache and reported through onTags in
// batches, so the view renders once per batch rather than once per file.
export function createTagQueue({ read, cache, onTags, inFlight = 4, batchMs = 100 }) {
  // The ids due, most wanted on top; an id wanted again is pushed again and its older place
  // skipped when reached, so wanting is O(tracks wanted) and taking O(1).
  const due = new Map(), stack = [];
  const done = new Set();
  let busy = 0, pending = [], flushTimer = null, idle = null;

  function flush() {
    flushTimer = null;
    if (!pending.length) return;
    const batch = pending;
    pending = [];
    cache?.remember(batch);
    onTags(batch);
  }
  function report(track, tags) {
    pending.push({ track, tags });
    if (!flushTimer) flushTimer = setTimeout(flush, batchMs);
  }
  function pump() {
    while (busy < inFlight && due.size) {
      const id = stack.pop(), track = due.get(id);
      if (!track) continue;
      due.delete(id);
      busy++;
      Promise.resolve().then(() => read(track)).then(tags => report(track, tags || {}),
        e => report(track, e?.missing ? { missing: true } : {}))
        .finally(() => { busy--; pump(); });
    }
    if (!busy && !due.size && idle) {
      flush();
      idle();
      idle = null;
    }
  }
  return {
    // Tracks the view wants now go before all those wanted earlier.
    want(tracks) {
      for (let i = tracks.length - 1; i >= 0; i--) {
        const t = tracks[i];
        if (!due.has(t.id)) {
          if (done.has(t.id)) continue;
          done.add(t.id);
          due.set(t.id, t);
        }
        stack.push(t.id);
      }
      pump();
    },
    // Makes a track eligible again (its file changed).
    forget(id) { done.delete(id); },
    // Resolves when nothing is due or being read.
    idle: () => new Promise(resolve => { idle = resolve; pump(); }),
    get size() { return due.size + busy; },
  };
}
