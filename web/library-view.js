// The library's tracks as the view shows them: made from the server's index, sorted, grouped by
// artist and album, and searched. Pure functions over plain records, so the view can re-run them
// on every keystroke: a track's sort and search keys are computed once, when its tags change.
//
// A track record: { id, kind: 'library', folder, path, name, size, mtime, url, tags }
// where tags holds what the tag reader found (title, artist, album, albumArtist, track, disc,
// year, genre, duration, ...); a field the tags lack is absent.

// Made at the first comparison, so that the page's start-up does not wait for its locale data.
let collator = null;
export const compareText = (a, b) => (collator ||= new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' })).compare(a, b);

export const UNKNOWN_ARTIST = 'Unknown artist';
export const UNKNOWN_ALBUM = 'Unknown album';

const fileName = path => path.slice(path.lastIndexOf('/') + 1);
const stem = name => name.replace(/\.[^.]*$/, '') || name;

// The index's tracks as records, in the order the index lists them.
export function tracksFromIndex(index) {
  const tracks = Array.isArray(index?.tracks) ? index.tracks : [];
  return tracks.filter(t => t && typeof t.id === 'string' && typeof t.path === 'string').map(t => ({
    id: t.id,
    kind: 'library',
    folder: t.folder | 0,
    path: t.path,
    name: fileName(t.path),
    size: t.size,
    mtime: t.mtime,
    url: '/music/' + encodeURIComponent(t.id),
    tags: {},
  }));
}

export const titleOf = t => t.tags.title || stem(t.name);
export const artistOf = t => t.tags.artist || t.tags.albumArtist || '';
// An album belongs to its album artist; a compilation without one to "Various" would be a guess,
// so it falls back to the track's artist.
export const albumArtistOf = t => t.tags.albumArtist || t.tags.artist || '';
export const albumOf = t => t.tags.album || '';
const num = v => (Number.isFinite(v) && v > 0 ? v : Infinity);

// Letters without their accents, lower case: "Beyoncé" is found by "beyonce".
export const fold = s => s.normalize('NFD').replace(/\p{M}+/gu, '').toLowerCase();

// What the search looks in: title, artist, album artist, album and the path.
export function searchKey(t) {
  return fold([titleOf(t), t.tags.artist || '', t.tags.albumArtist || '', albumOf(t), t.path].join('\n'));
}

// Whether the query `now` finds only tracks that `before` found: it goes on where `before` ends,
// so each word of `before` is part of a word of `now`. The view then searches what it found.
export const narrows = (before, now) => typeof before === 'string' && fold(now).startsWith(fold(before));

// Every word of the query must occur somewhere in the track's key; an empty query keeps all.
export function search(tracks, query, keyOf = searchKey) {
  const words = fold(query).split(/\s+/).filter(Boolean);
  if (!words.length) return tracks.slice();
  return tracks.filter(t => {
    const key = keyOf(t);
    return words.every(w => key.includes(w));
  });
}

// Album order: disc, then track number, then the file's path (untagged files keep their folder
// order).
export function compareInAlbum(a, b) {
  return num(a.tags.disc) - num(b.tags.disc) || num(a.tags.track) - num(b.tags.track)
    || compareText(a.path, b.path) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

// Empty names sort last, so "Unknown" groups sit at the end.
const compareNamed = (a, b) => (!a === !b ? compareText(a, b) : a ? -1 : 1);
const byAlbum = (a, b) => compareNamed(albumOf(a), albumOf(b)) || compareInAlbum(a, b);

export const SORTS = {
  artist: (a, b) => compareNamed(albumArtistOf(a), albumArtistOf(b)) || byAlbum(a, b),
  album: (a, b) => byAlbum(a, b) || compareNamed(albumArtistOf(a), albumArtistOf(b)),
  track: (a, b) => num(a.tags.track) - num(b.tags.track) || compareText(titleOf(a), titleOf(b))
    || compareText(a.path, b.path),
  title: (a, b) => compareText(titleOf(a), titleOf(b)) || compareText(a.path, b.path),
  // Newest first; the same moment keeps path order.
  added: (a, b) => (b.mtime || 0) - (a.mtime || 0) || compareText(a.path, b.path),
};

export function sortTracks(tracks, by = 'artist') {
  const compare = SORTS[by];
  if (!compare) throw new RangeError('unknown sort: ' + by);
  return tracks.slice().sort(compare);
}

// The order `sorted` again once the tracks of the set `moved` have changed (their tags came): the
// others keep their order, each moved one goes in its place by a binary search. Costs
// m log n comparisons and one pass, where sorting all again costs n log n.
export function resort(sorted, moved, by = 'artist') {
  const compare = SORTS[by];
  if (!compare) throw new RangeError('unknown sort: ' + by);
  const rest = sorted.filter(t => !moved.has(t)), add = [...moved].sort(compare);
  const out = new Array(rest.length + add.length);
  let i = 0, j = 0, k = 0;
  while (j < add.length) {
    let lo = i, hi = rest.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (compare(rest[mid], add[j]) <= 0) lo = mid + 1;
      else hi = mid;
    }
    while (i < lo) out[k++] = rest[i++];
    out[k++] = add[j++];
  }
  while (i < rest.length) out[k++] = rest[i++];
  return out;
}

// Artist -> album -> tracks, each level in name order and each album in album order. An album is
// told apart by its name and its album artist (grouped under it), so two artists' "Greatest Hits" stay two albums.
// Names repeat from track to track: each is folded once.
const folded = new Map();
const foldName = s => {
  let f = folded.get(s);
  if (f === undefined) {
    if (folded.size > 100000) folded.clear();
    folded.set(s, (f = fold(s)));
  }
  return f;
};

export function groupByArtist(tracks) {
  const artists = new Map();
  for (const t of tracks) {
    // Case and accents do not split a group: "alpha" and "Alpha" are one artist, named as first seen.
    const artist = albumArtistOf(t), album = albumOf(t), artistKey = foldName(artist), albumKey = foldName(album);
    let a = artists.get(artistKey);
    if (!a) artists.set(artistKey, (a = { artist, name: artist || UNKNOWN_ARTIST, albums: new Map() }));
    let al = a.albums.get(albumKey);
    if (!al) a.albums.set(albumKey, (al = { album, name: album || UNKNOWN_ALBUM, artist: a.artist, year: undefined, tracks: [] }));
    al.tracks.push(t);
    if (t.tags.year && !(al.year <= t.tags.year)) al.year = t.tags.year;
  }
  return [...artists.values()].sort((x, y) => compareNamed(x.artist, y.artist)).map(a => ({
    artist: a.artist,
    name: a.name,
    albums: [...a.albums.values()]
      .sort((x, y) => num(x.year) - num(y.year) || compareNamed(x.album, y.album))
      .map(al => ({ ...al, tracks: al.tracks.sort(compareInAlbum) })),
  }));
}

// What "Play" on an artist or an album queues: its albums in order, each in album order.
export const playOrder = group => (group.albums ? group.albums.flatMap(al => al.tracks) : group.tracks.slice());
