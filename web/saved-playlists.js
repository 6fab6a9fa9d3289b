// Named playlists kept in the browser (IndexedDB), one record per name:
//   { name, locations: [string], saved: ms since 1970 }
// A location is written as in a playlist file: "library/NAME" for the six, the absolute path of a
// library entry (its folder and its relative path), so a list reopens through the same matching
// as a file and survives a new scan of the library. Taken files are not kept: their bytes are
// gone with the page. Every call returns a promise; a browser without storage rejects it.
import { shippedFile } from './playlist-file.js';

const DB = 'lagoon-playlists', STORE = 'playlists', VERSION = 1;

let opening = null;

function open(idb = globalThis.indexedDB) {
  if (opening) return opening;
  opening = new Promise((resolve, reject) => {
    if (!idb) throw new Error('no IndexedDB');
    const req = idb.open(DB, VERSION);
    req.onupgradeneeded = () => {
      if (!req.result.objectStoreNames.contains(STORE)) req.result.createObjectStore(STORE, { keyPath: 'name' });
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
    req.onblocked = () => reject(new Error('playlist storage is blocked'));
  });
  opening.catch(() => { opening = null; });
  return opening;
}

async function run(mode, fn) {
  const db = await open();
  return new Promise((resolve, reject) => {
    const tx = db.transaction(STORE, mode);
    const req = fn(tx.objectStore(STORE));
    tx.oncomplete = () => resolve(req.result);
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error || new Error('aborted'));
  });
}

// Names in alphabetical order.
export async function listPlaylists() {
  const all = await run('readonly', st => st.getAll());
  return all.map(r => r.name).sort((a, b) => a.localeCompare(b));
}

export const savePlaylist = (name, locations) =>
  run('readwrite', st => st.put({ name, locations: locations.slice(), saved: Date.now() }));

// The record, or undefined when no list has that name.
export const loadPlaylist = name => run('readonly', st => st.get(name));

export const deletePlaylist = name => run('readwrite', st => st.delete(name));

// The location kept for an entry, or null for one that cannot be kept (a taken file).
export function keptLocation(entry, folders) {
  if (entry.kind === 'shipped') return 'library/' + shippedFile(entry);
  if (entry.kind === 'library' && folders[entry.folder] !== undefined)
    return folders[entry.folder].replace(/[\\/]+$/, '') + '/' + entry.path;
  return null;
}
