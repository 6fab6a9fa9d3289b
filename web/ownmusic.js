// Your own music: files and folders taken through the two file inputs or dropped anywhere on the
// page become entries of the store after the six. Each taking is sorted by folder, then by track
// number once its tags are known, then by name (rules.js); its first entry in that order starts
// once the tags of the first entries are read, or after START_WAIT at the latest. Tags and
// durations are read lazily, the entries in view first and only a few files at a time, so
// thousands of entries stay cheap. An entry's object URL is made when it is first needed and
// revoked when the entry is removed.
import { $ } from './dom.js';
import { readTags as readTagsHere } from './tags.js';
import workerSource from 'tags-worker-source';
import { newId } from './playlist.js';
import { PLAYLIST_FILE } from './playlist-file.js';

const AUDIO_EXT = /\.(mp3|m4a|aac|ogg|oga|opus|flac|wav|webm)$/i;
// Playlist files (.m3u, .pls) are labelled audio/* but hold no sound.
const PLAYLIST_TYPE = /mpegurl|scpls|x-ms-asx/i;
const TAGS_IN_FLIGHT = 4, PROBES = 2;
// How long a taking waits for its tags before its first entry starts.
export const START_WAIT = 300;
// Tags that arrive are handed to the store a few times a second, in one go: every change to the
// list costs a style and layout pass over all its entries, which the visualizer must not wait for.
const SHOW_EVERY = 250;

export const isAudio = f => AUDIO_EXT.test(f.name) || (/^audio\//.test(f.type) && !PLAYLIST_TYPE.test(f.type));

// Folders dropped on the page are walked to the bottom; a reader hands out its entries in pieces
// until it returns none. found(n), if given, hears how many files are known so far.
export async function walk(entry, out, found) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject)).catch(() => null);
    if (file) out.push({ file, path: entry.fullPath || file.name });
    found?.(out.length);
  } else if (entry.isDirectory) {
    const reader = entry.createReader();
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject)).catch(() => []);
      if (!batch.length) break;
      for (const child of batch) await walk(child, out, found);
    }
  }
  return out;
}

// The items must be asked for their entries during the drop event itself. found(n), if given,
// hears at once how many files the drop holds outside its folders, then the count as the
// folders are walked.
export async function dropped(dt, found) {
  const items = [...(dt.items || [])].filter(i => i.kind === 'file');
  const roots = items.length ? items.map(i => (i.webkitGetAsEntry && i.webkitGetAsEntry()) || i.getAsFile())
    : [...dt.files];
  const out = [];
  const loose = roots.filter(r => r instanceof File || r?.isFile).length;
  if (loose) found?.(loose);
  for (const r of roots) {
    if (r instanceof File) out.push({ file: r, path: r.name });
    else if (r) await walk(r, out, n => found?.(Math.max(n, loose)));
  }
  return out;
}

export function ownMusic(store, { onPlaylist = () => {}, inView = () => null } = {}) {
  const list = $('.playlist'), note = $('#fileNote');
  const folderIn = $('#folder'), fileIn = $('#file');
  const files = new Map(), urls = new Map(); // id -> File, id -> object URL
  const tagsDue = new Set(), durationsDue = new Set(), tagsRead = new Set(); // ids
  let tagsBusy = 0, takings = 0;

  // The entry's object URL, made on first use.
  function urlOf(e) {
    if (e.url || !files.has(e.id)) return e.url;
    const url = URL.createObjectURL(files.get(e.id));
    urls.set(e.id, url);
    store.dispatch({ type: 'learn', updates: [{ id: e.id, url }] });
    return url;
  }

  // ---- lazy reading: entries in view first, at most a few files at a time ----
  // What is in view is asked of the playlist (inView: the entries in view as [from, to)) while
  // the list scrolls, when layout is fresh, rather than by observing thousands of elements.
  let view = null;
  list.addEventListener('scroll', () => { view = inView(); }, { passive: true });
  function nextDue(due) {
    if (view) {
      const entries = store.get().entries;
      for (let i = view[0]; i < view[1]; i++) {
        const e = entries[i];
        if (e && due.has(e.id)) return e.id;
      }
    }
    return due.values().next().value;
  }

  // Tags are read in a worker running the page's own reader, so that neither the file reads nor
  // the parsing share a thread with the visualizer; where no worker starts, they are read here.
  // The worker lives while there is something to read.
  let worker = null, workerURL = null, noWorker = false, asked = 0;
  const waiting = new Map();
  function readHere() {
    worker?.terminate();
    worker = null;
    noWorker = true;
    waiting.forEach(([file, resolve]) => readTagsHere(file).then(resolve));
    waiting.clear();
  }
  function startWorker() {
    try {
      workerURL ||= URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
      worker = new Worker(workerURL);
      worker.onmessage = e => {
        waiting.get(e.data.id)?.[1](e.data.tags);
        waiting.delete(e.data.id);
      };
      worker.onerror = readHere;
    } catch {
      noWorker = true;
    }
  }
  function readTags(file) {
    if (!worker && !noWorker) startWorker();
    if (!worker) return readTagsHere(file);
    return new Promise(resolve => {
      waiting.set(++asked, [file, resolve]);
      worker.postMessage({ id: asked, file });
    });
  }

  let arrived = [], showTimer = 0;
  function showArrived() {
    clearTimeout(showTimer);
    showTimer = 0;
    const updates = [];
    for (const [id, tags] of arrived) {
      if (!files.has(id)) continue;
      const u = { id };
      for (const k of ['title', 'artist', 'album', 'track', 'duration']) if (tags[k] !== undefined && tags[k] !== '') u[k] = tags[k];
      updates.push(u);
      if (!tags.duration) durationsDue.add(id);
    }
    arrived = [];
    if (updates.length) store.dispatch({ type: 'learn', updates });
    pumpDurations();
    if (!tagsDue.size && !tagsBusy) {
      document.body.dataset.tagsRead = '';
      worker?.terminate();
      worker = null;
    }
  }
  let onTags = null; // a taking waiting for its tags
  // The first entries of a taking, read here at once: a worker that starts up slowly would
  // otherwise decide which entry plays first.
  const urgent = new Set();
  function pumpTags() {
    while (tagsBusy < TAGS_IN_FLIGHT && tagsDue.size) {
      const id = nextDue(tagsDue);
      tagsDue.delete(id);
      tagsBusy++;
      const read = urgent.delete(id) ? readTagsHere : readTags;
      read(files.get(id)).then(tags => {
        tagsRead.add(id);
        if (!arrived.length) showTimer = setTimeout(showArrived, SHOW_EVERY);
        arrived.push([id, tags]);
      }).finally(() => {
        tagsBusy--;
        pumpTags();
        if (onTags) onTags();
      });
    }
  }
  // Durations the headers did not give come from the browser's own reading of the file,
  // through a few audio elements that never play and never join the audio graph.
  const probes = [];
  function pumpDurations() {
    while (probes.length < PROBES && durationsDue.size) {
      const a = new Audio();
      a.preload = 'metadata';
      probes.push(a);
    }
    for (const a of probes) {
      if (a.dataset.busy || !durationsDue.size) continue;
      const id = nextDue(durationsDue);
      durationsDue.delete(id);
      a.dataset.busy = '1';
      const done = () => {
        a.onloadedmetadata = a.onerror = null;
        if (isFinite(a.duration) && files.has(id)) store.dispatch({ type: 'learn', updates: [{ id, duration: a.duration }] });
        a.removeAttribute('src');
        a.load();
        delete a.dataset.busy;
        pumpDurations();
      };
      a.onloadedmetadata = a.onerror = done;
      const e = store.get().entries.find(x => x.id === id);
      a.src = urlOf(e);
    }
  }

  // ---- taking files ----
  // picked: [{ file, path }] where path is the file's folder-relative path ("" for loose files).
  function take(picked) {
    // A playlist file among them is opened as a playlist.
    picked = picked.filter(p => !(PLAYLIST_FILE.test(p.file.name) && (onPlaylist(p.file), true)));
    if (!picked.length) return;
    const songs = picked.filter(p => isAudio(p.file)), skipped = picked.length - songs.length;
    note.textContent = skipped ? skipped + (skipped === 1 ? ' file' : ' files') + ' skipped: not audio' : '';
    if (!songs.length) return;
    const taking = ++takings;
    const entries = songs.map(({ file, path }) => {
      const folder = path.includes('/') ? path.slice(0, path.lastIndexOf('/')).replace(/^\/+/, '') : '';
      const e = { id: newId(), kind: 'taken', name: file.name, folder, group: taking + '/' + folder };
      files.set(e.id, file);
      return e;
    });
    store.dispatch({ type: 'add', entries });
    const ids = new Set(entries.map(e => e.id));
    const firstIds = store.get().entries.filter(e => ids.has(e.id)).map(e => e.id);
    // The first entries' tags (read first), or the wait's end: then the taking's first entry in
    // its order starts.
    const first = firstIds.slice(0, TAGS_IN_FLIGHT);
    first.forEach(id => { tagsDue.add(id); urgent.add(id); });
    firstIds.forEach(id => tagsDue.add(id));
    delete document.body.dataset.tagsRead;
    pumpTags();
    let started = false;
    const go = () => {
      if (started) return;
      started = true;
      onTags = null;
      clearTimeout(timer);
      if (arrived.length) showArrived();
      const now = store.get().entries.find(e => ids.has(e.id));
      if (now) store.dispatch({ type: 'play', id: now.id });
    };
    const timer = setTimeout(go, START_WAIT);
    onTags = () => { if (first.every(id => tagsRead.has(id))) go(); };
  }

  // Entries that left the store take their object URLs with them, and once the last taken entry
  // has gone, the note about what a taking skipped goes too.
  store.subscribe((s, before) => {
    if (s.entries.length >= before.entries.length) return;
    if (!s.entries.some(e => e.kind === 'taken')) note.textContent = '';
    const stays = new Set(s.entries.map(e => e.id));
    for (const id of [...files.keys()]) {
      if (stays.has(id)) continue;
      if (urls.has(id)) URL.revokeObjectURL(urls.get(id));
      urls.delete(id);
      files.delete(id);
      tagsDue.delete(id);
      durationsDue.delete(id);
      tagsRead.delete(id);
      urgent.delete(id);
    }
  });

  // ---- wiring ----
  folderIn.webkitdirectory = true;
  for (const input of [fileIn, folderIn]) input.addEventListener('change', () => {
    take([...input.files].map(file => ({ file, path: file.webkitRelativePath || file.name })));
    input.value = '';
  });

  const overlay = document.createElement('div');
  overlay.id = 'dropOverlay';
  overlay.hidden = true;
  overlay.textContent = 'Drop music to add it to the playlist';
  // Last on the page itself, outside header and panels, whose colours and layers it must not take.
  const place = () => document.body.append(overlay);
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', place);
  else place();
  const carriesFiles = e => e.dataTransfer && [...e.dataTransfer.types].includes('Files');
  let depth = 0;
  addEventListener('dragenter', e => {
    if (!carriesFiles(e)) return;
    depth++;
    overlay.hidden = false;
  });
  addEventListener('dragleave', e => {
    if (carriesFiles(e) && --depth <= 0) { depth = 0; overlay.hidden = true; }
  });
  addEventListener('dragover', e => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  });
  addEventListener('drop', e => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    depth = 0;
    overlay.hidden = true;
    // What is being read shows at once; a folder's files are counted as they are found, the
    // note written at most once a frame.
    let count = 0, due = false, done = false;
    const reading = () => {
      due = false;
      if (!done) note.textContent = 'Reading ' + count + (count === 1 ? ' file…' : ' files…');
    };
    dropped(e.dataTransfer, n => {
      const first = !count;
      count = n;
      if (first) reading();
      else if (!due) { due = true; requestAnimationFrame(reading); }
    }).then(picked => { done = true; take(picked); });
  });

  return { take, dropped, walk, urlOf };
}
