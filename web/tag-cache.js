// What the tag reader found in a library track, kept across loads under the track's id. A record
// holds the file's size and mtime as the index gave them when it was read; when either differs
// now, the file has changed and is read again. The store behind it is IndexedDB in the page and a
// Map in the units: any object with `getMany(ids)` (resolving to records, undefined where none)
// and `putMany(records)`.

export const CACHE_VERSION = 1;

// A record is fresh for a track when it was written by this reader's version for the same bytes.
export const isFresh = (record, track) => !!record && record.v === CACHE_VERSION
  && record.size === track.size && record.mtime === track.mtime;

export function createTagCache(store) {
  return {
    // Splits the tracks into those whose tags the cache holds (with the tags) and those to read.
    async lookup(tracks) {
      const records = await store.getMany(tracks.map(t => t.id)).catch(() => []);
      const known = new Map(), due = [];
      tracks.forEach((t, i) => (isFresh(records[i], t) ? known.set(t.id, records[i].tags) : due.push(t)));
      return { known, due };
    },
    // Keeps what was read; a store that fails (private mode, quota) only costs a re-read later.
    remember(entries) {
      const records = entries.map(({ track, tags }) => ({
        id: track.id, v: CACHE_VERSION, size: track.size, mtime: track.mtime, tags,
      }));
      return store.putMany(records).catch(() => {});
    },
  };
}

export function mapStore(map = new Map()) {
  return {
    map,
    getMany: async ids => ids.map(id => map.get(id)),
    putMany: async records => { for (const r of records) map.set(r.id, r); },
  };
}

// IndexedDB behind the cache: one object store of records keyed by id. Opening fails quietly
// (the cache is then empty), never the library.
export function idbStore(indexedDB, name = 'lagoon-tags') {
  let db = null;
  const open = () => (db ||= new Promise((resolve, reject) => {
    const req = indexedDB.open(name, 1);
    req.onupgradeneeded = () => req.result.createObjectStore('tags', { keyPath: 'id' });
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  }));
  const done = tx => new Promise((resolve, reject) => {
    tx.oncomplete = resolve;
    tx.onerror = tx.onabort = () => reject(tx.error);
  });
  return {
    // Many ids at once are one getAll, far cheaper than a request per id.
    async getMany(ids) {
      const tx = (await open()).transaction('tags', 'readonly'), os = tx.objectStore('tags');
      const out = new Array(ids.length);
      if (ids.length > 64) {
        let all = [];
        os.getAll().onsuccess = e => { all = e.target.result; };
        await done(tx);
        const byId = new Map(all.map(r => [r.id, r]));
        return ids.map(id => byId.get(id));
      }
      ids.forEach((id, i) => { os.get(id).onsuccess = e => { out[i] = e.target.result; }; });
      await done(tx);
      return out;
    },
    async putMany(records) {
      const tx = (await open()).transaction('tags', 'readwrite'), os = tx.objectStore('tags');
      for (const r of records) os.put(r);
      await done(tx);
    },
  };
}
