// Playlist files in and out. Out: M3U8 (UTF-8, "#EXTM3U", one "#EXTINF:seconds,Artist - Title"
// line before each location). In: M3U, M3U8 and PLS, with or without a byte order mark, any line
// ending, then each line matched to an entry the page can play: by path relative to a library
// folder, by an absolute path under one, then by file name, in that order.
// Library entries are written by their path relative to their folder, the six shipped tracks as
// "library/NAME", which is where they lie beside the program.

const SHIPPED_DIR = 'library/';
// The names of the files this reads.
export const PLAYLIST_FILE = /\.(m3u8?|pls)$/i;

// ---- writing ----

const oneLine = s => String(s ?? '').replace(/[\r\n]+/g, ' ').trim();
const baseName = p => p.slice(p.lastIndexOf('/') + 1);

// A shipped entry's file name, from its address (…/library/NAME) or its name.
export const shippedFile = entry => entry.file || baseName(String(entry.url || '')) || entry.name;

// Where a playlist entry is written: the six by library/NAME, a library entry by its path
// relative to its folder, a taken file by the folder it was taken with and its name.
export function locationOf(entry) {
  if (entry.kind === 'shipped') return SHIPPED_DIR + shippedFile(entry);
  if (entry.kind === 'library') return String(entry.path || '').replace(/\\/g, '/');
  const folder = typeof entry.folder === 'string' && entry.folder ? entry.folder.replace(/\/+$/, '') + '/' : '';
  return (folder + (entry.name || '')).replace(/\\/g, '/');
}

// The M3U8 text of a list of { location, duration (s), artist, title }.
export function writeM3U8(items) {
  const lines = ['#EXTM3U'];
  for (const it of items) {
    const location = oneLine(it.location);
    if (!location) continue;
    const seconds = Number.isFinite(it.duration) && it.duration >= 0 ? Math.round(it.duration) : -1;
    const title = oneLine(it.title) || baseName(location).replace(/\.[^.]*$/, '');
    const artist = oneLine(it.artist);
    lines.push(`#EXTINF:${seconds},${artist ? artist + ' - ' : ''}${title}`, location);
  }
  return lines.join('\n') + '\n';
}

// ---- reading ----

// The text of a playlist file's bytes. A byte order mark names the encoding; .m3u8 is UTF-8;
// other files are UTF-8 when they decode as such, else Windows-1252 (what old players wrote).
export function decodePlaylist(bytes, fileName = '') {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (b[0] === 0xFF && b[1] === 0xFE) return new TextDecoder('utf-16le').decode(b.subarray(2));
  if (b[0] === 0xFE && b[1] === 0xFF) return new TextDecoder('utf-16be').decode(b.subarray(2));
  if (/\.m3u8$/i.test(fileName)) return new TextDecoder('utf-8').decode(b);
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(b);
  } catch {
    return new TextDecoder('windows-1252').decode(b);
  }
}

// The lines of a playlist text as [{ location, title?, duration?, line }], in playing order;
// `line` is the location's line number (from 1) in the file.
export function parsePlaylist(text) {
  const lines = String(text).replace(/^\uFEFF/, '').split(/\r\n|\r|\n/);
  const first = lines.find(l => l.trim());
  return first && /^\s*\[playlist\]\s*$/i.test(first) ? parsePls(lines) : parseM3u(lines);
}

function parseM3u(lines) {
  const out = [];
  let info = null;
  lines.forEach((raw, i) => {
    const l = raw.trim();
    if (!l) return;
    const ext = /^#EXTINF:\s*(-?[\d.]+)[^,]*,(.*)$/i.exec(l);
    if (ext) {
      const d = parseFloat(ext[1]);
      info = { duration: d >= 0 ? d : undefined, title: ext[2].trim() || undefined };
      return;
    }
    if (l.startsWith('#')) return;
    out.push({ location: l, ...(info || {}), line: i + 1 });
    info = null;
  });
  return out;
}

function parsePls(lines) {
  const byNo = new Map();
  lines.forEach((raw, i) => {
    const m = /^\s*(file|title|length)(\d+)\s*=(.*)$/i.exec(raw);
    if (!m) return;
    const n = +m[2];
    const e = byNo.get(n) || {};
    const key = m[1].toLowerCase(), v = m[3].trim();
    if (key === 'file') Object.assign(e, { location: v, line: i + 1 });
    else if (key === 'title' && v) e.title = v;
    else if (key === 'length' && parseFloat(v) >= 0) e.duration = parseFloat(v);
    byNo.set(n, e);
  });
  return [...byNo.entries()].sort((a, b) => a[0] - b[0]).map(([, e]) => e).filter(e => e.location);
}

// ---- matching ----

const isWindowsPath = p => /^[A-Za-z]:\//.test(p);

// A location as a clean path with forward slashes: file: URLs decoded, "." and ".." segments
// resolved, Unicode in its composed form (macOS writes names decomposed). Other URLs stay as they are.
export function normalizeLocation(location) {
  let p = String(location).trim();
  if (/^file:/i.test(p)) {
    try {
      p = decodeURIComponent(new URL(p).pathname);
      if (/^\/[A-Za-z]:\//.test(p)) p = p.slice(1);
    } catch {
      return p;
    }
  } else if (/^[a-z][a-z0-9+.-]+:\/\//i.test(p)) {
    return p;
  }
  p = p.replace(/\\/g, '/');
  const absolute = p.startsWith('/') ? '/' : '';
  const drive = isWindowsPath(p) ? p.slice(0, 3) : '';
  const segments = [];
  for (const s of p.slice(drive.length || absolute.length).split('/')) {
    if (!s || s === '.') continue;
    if (s === '..' && segments.length && segments.at(-1) !== '..') segments.pop();
    else segments.push(s);
  }
  return (drive || absolute) + segments.join('/').normalize('NFC');
}

// What each line refers to: [{ item, kind: 'library', id } | { item, kind: 'shipped', file }] in
// the file's order, and the lines that matched nothing. `library` is the server's
// { folders: [absolute path], tracks: [{ id, folder (index), path (relative) }] }; `shipped` the
// six file names.
export function matchPlaylist(items, library, shipped) {
  const folders = (library?.folders || []).map(f => normalizeLocation(f).replace(/\/+$/, ''));
  const tracks = (library?.tracks || []).map(t => ({ id: t.id, folder: t.folder, path: normalizeLocation(t.path) }));
  const byPath = new Map(), byFolderPath = new Map(), byName = new Map(), byNameFolded = new Map();
  const first = (map, key, value) => { if (!map.has(key)) map.set(key, value); };
  for (const t of tracks) {
    first(byPath, t.path, t);
    first(byFolderPath, t.folder + '\u0000' + t.path, t);
    first(byName, baseName(t.path), t);
    first(byNameFolded, baseName(t.path).toLowerCase(), t);
  }
  const shippedSet = new Set(shipped);

  const found = [], missing = [];
  for (const item of items) {
    const p = normalizeLocation(item.location);
    const name = baseName(p);
    const absolute = p.startsWith('/') || isWindowsPath(p);
    let hit = null;
    // 1. a path relative to a library folder (the six: library/NAME)
    if (!absolute && !/^[a-z][a-z0-9+.-]+:\/\//i.test(p)) {
      if (p.startsWith(SHIPPED_DIR) && shippedSet.has(p.slice(SHIPPED_DIR.length))) hit = { kind: 'shipped', file: name };
      else if (byPath.has(p)) hit = { kind: 'library', id: byPath.get(p).id };
    }
    // 2. an absolute path under a library folder (drive letters compare without case)
    if (!hit && absolute) {
      folders.some((f, i) => {
        const fold = isWindowsPath(f) ? s => s.toLowerCase() : s => s;
        if (!fold(p).startsWith(fold(f) + '/')) return false;
        const t = byFolderPath.get(i + '\u0000' + p.slice(f.length + 1));
        if (t) hit = { kind: 'library', id: t.id };
        return !!t;
      });
    }
    // 3. the file name alone, exactly, then without regard to case
    if (!hit && name) {
      if (shippedSet.has(name)) hit = { kind: 'shipped', file: name };
      else if (byName.has(name)) hit = { kind: 'library', id: byName.get(name).id };
      else if (byNameFolded.has(name.toLowerCase())) hit = { kind: 'library', id: byNameFolded.get(name.toLowerCase()).id };
    }
    if (hit) found.push({ item, ...hit });
    else missing.push(item);
  }
  return { found, missing };
}

// The note after opening a playlist with lines that matched nothing.
export const notFoundText = n => (n === 1 ? '1 entry not found' : `${n} entries not found`);
