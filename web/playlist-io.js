// Playlists in and out: "Save playlist" downloads the list as M3U8; "Open playlist" (a file
// input, or a playlist file dropped on the page) puts the entries it names first in the list, in
// its order, and says which lines matched nothing; named lists kept in the browser ("Save as…",
// Load, Delete). A view of the store: every change is an intent.
import { $ } from './dom.js';
import { locationOf, writeM3U8, decodePlaylist, parsePlaylist, matchPlaylist, notFoundText, shippedFile } from './playlist-file.js';
import { listPlaylists, savePlaylist, loadPlaylist, deletePlaylist, keptLocation } from './saved-playlists.js';

// library(): the server's library as the page knows it ({ folders, tracks }), or null.
export function playlistIO(store, { library = () => null } = {}) {
  const saveBtn = $('#savePlaylist'), openIn = $('#openPlaylist'), note = $('#playlistNote'), missingList = $('#playlistMissing');
  const keptSel = $('#keptPlaylists'), keepBtn = $('#keepPlaylist'), loadBtn = $('#loadKept'), dropBtn = $('#deleteKept');
  const dialog = $('#keepDialog'), nameIn = $('#keepName');

  const folders = () => library()?.folders || [];
  const tell = (text, missing = []) => {
    note.textContent = text;
    missingList.replaceChildren(...missing.map(m => {
      const li = document.createElement('li');
      li.textContent = m.location;
      return li;
    }));
    missingList.hidden = !missing.length;
  };

  saveBtn.addEventListener('click', () => {
    const items = store.get().entries.map(e => ({ location: locationOf(e), duration: e.duration, artist: e.artist, title: e.title }));
    const url = URL.createObjectURL(new Blob([writeM3U8(items)], { type: 'audio/x-mpegurl;charset=utf-8' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = 'playlist.m3u8';
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  });

  // The ids of the listed entries that the lines name, and the lines that name none of them.
  function resolve(items) {
    const s = store.get();
    const shipped = s.entries.filter(e => e.kind === 'shipped');
    const lib = library() || {
      folders: [],
      tracks: s.entries.filter(e => e.kind === 'library').map(e => ({ id: e.id, folder: e.folder, path: e.path })),
    };
    const { found, missing } = matchPlaylist(items, lib, shipped.map(shippedFile));
    const ids = [], unlisted = [];
    for (const f of found) {
      const e = f.kind === 'shipped' ? shipped.find(x => shippedFile(x) === f.file)
        : s.entries.find(x => x.kind === 'library' && (x.id === f.id || x.libraryId === f.id));
      if (e) ids.push(e.id);
      else unlisted.push(f.item);
    }
    return { ids, missing: [...missing, ...unlisted] };
  }

  function open(items, what) {
    const { ids, missing } = resolve(items);
    store.dispatch({ type: 'arrangeAs', ids });
    const parts = [`${what}: ${ids.length} ${ids.length === 1 ? 'entry' : 'entries'} put first`];
    if (missing.length) parts.push(notFoundText(missing.length));
    tell(parts.join('; '), missing);
  }

  async function openFile(file) {
    try {
      const text = decodePlaylist(new Uint8Array(await file.arrayBuffer()), file.name);
      open(parsePlaylist(text), file.name);
    } catch {
      tell(`${file.name} could not be read`);
    }
  }
  openIn.addEventListener('change', () => {
    const [file] = openIn.files;
    if (file) openFile(file);
    openIn.value = '';
  });

  // ---- lists kept in the browser ----
  // The kept lists to choose from; with none, only "Save as…" shows.
  async function showKept(select) {
    const kept = [keptSel.parentElement, loadBtn, dropBtn];
    try {
      const names = await listPlaylists();
      keptSel.replaceChildren(...names.map(n => new Option(n, n)));
      if (select && names.includes(select)) keptSel.value = select;
      kept.forEach(el => { el.hidden = !names.length; });
    } catch {
      kept.forEach(el => { el.hidden = true; });
      keepBtn.disabled = true;
    }
  }
  keepBtn.addEventListener('click', () => {
    nameIn.value = keptSel.value || '';
    dialog.showModal();
    nameIn.focus();
  });
  dialog.querySelector('form').addEventListener('submit', async e => {
    if (e.submitter?.value !== 'save') return;
    const name = nameIn.value.trim();
    if (!name) { e.preventDefault(); nameIn.focus(); return; }
    const locations = store.get().entries.map(x => keptLocation(x, folders())).filter(Boolean);
    try {
      await savePlaylist(name, locations);
      tell(`Kept "${name}" (${locations.length} entries)`);
    } catch {
      tell(`"${name}" could not be kept`);
    }
    showKept(name);
  });
  dialog.addEventListener('close', () => keepBtn.focus());
  loadBtn.addEventListener('click', async () => {
    const name = keptSel.value;
    const rec = name && await loadPlaylist(name).catch(() => null);
    if (!rec) { tell(`"${name}" could not be loaded`); return; }
    open(rec.locations.map(location => ({ location })), `"${name}"`);
  });
  dropBtn.addEventListener('click', async () => {
    const name = keptSel.value;
    if (!name) return;
    await deletePlaylist(name).catch(() => {});
    tell(`Deleted "${name}"`);
    showKept();
  });
  showKept();

  return { openFile };
}
