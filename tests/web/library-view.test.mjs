// The library view's sort, grouping and search, and the tag cache's freshness rule, over a
// small table of tagged and untagged tracks.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  tracksFromIndex, sortTracks, groupByArtist, search, playOrder, searchKey, resort, narrows,
} from '../../web/library-view.js';
import { createTagCache, mapStore, isFresh, CACHE_VERSION } from '../../web/tag-cache.js';

const INDEX = {
  version: 1, scanning: false, folders: ['/m'],
  tracks: [
    { id: 'a1', folder: 0, path: 'Zeta/Live/02 b.mp3', size: 10, mtime: 300 },
    { id: 'a2', folder: 0, path: 'Zeta/Live/01 a.mp3', size: 11, mtime: 100 },
    { id: 'a3', folder: 0, path: 'Alpha/First/track10.ogg', size: 12, mtime: 200 },
    { id: 'a4', folder: 0, path: 'Alpha/First/track9.ogg', size: 13, mtime: 200 },
    { id: 'a5', folder: 0, path: 'loose/Ünïcode song.flac', size: 14, mtime: 50 },
    { id: 'a6', folder: 0, path: 'Alpha/Second/x.mp3', size: 15, mtime: 400 },
    { bad: true },
  ],
};
const TAGS = {
  a1: { title: 'Bee', artist: 'Zeta', album: 'Live', track: 2, year: 2001 },
  a2: { title: 'Ay', artist: 'Zeta', album: 'Live', track: 1, year: 2001 },
  a3: { title: 'Ten', artist: 'Guest', albumArtist: 'alpha', album: 'First', track: 10, year: 1990 },
  a4: { title: 'Nine', artist: 'alpha', album: 'First', track: 9, year: 1990 },
  a5: {},
  a6: { title: 'Later', artist: 'Alpha', album: 'Second', disc: 1, track: 1, year: 1995 },
};
const library = () => tracksFromIndex(INDEX).map(t => ({ ...t, tags: TAGS[t.id] }));
const ids = list => list.map(t => t.id).join(' ');

test('the index becomes records with their file names and addresses; malformed rows are left out', () => {
  const t = tracksFromIndex(INDEX);
  assert.equal(t.length, 6);
  assert.deepEqual({ name: t[4].name, url: t[4].url, kind: t[4].kind }, { name: 'Ünïcode song.flac', url: '/music/a5', kind: 'library' });
  assert.deepEqual(tracksFromIndex({}), []);
  assert.deepEqual(tracksFromIndex(null), []);
});

test('sorting by each key', () => {
  const cases = [
    // Album artist before artist, albums by name, then disc and track; untagged last.
    ['artist', 'a4 a3 a6 a2 a1 a5'],
    ['album', 'a4 a3 a2 a1 a6 a5'],
    ['track', 'a2 a6 a1 a4 a3 a5'],
    ['title', 'a2 a1 a6 a4 a3 a5'],
    ['added', 'a6 a1 a4 a3 a2 a5'], // track9 before track10,
  ];
  for (const [by, want] of cases) assert.equal(ids(sortTracks(library(), by)), want, by);
  assert.throws(() => sortTracks(library(), 'colour'), RangeError);
});

test('tags arriving for some tracks: the order made again by putting those in place is the order sorted anew', () => {
  const arrive = [[], ['a5'], ['a3'], ['a1', 'a4'], ['a6', 'a2', 'a3'], Object.keys(TAGS)];
  for (const by of ['artist', 'album', 'track', 'title', 'added']) {
    for (const ids$ of arrive) {
      // The untagged library in its order; then the tags of these tracks are known.
      const tracks = tracksFromIndex(INDEX), before = sortTracks(tracks, by);
      const moved = new Set(tracks.filter(t => ids$.includes(t.id)));
      for (const t of moved) t.tags = TAGS[t.id];
      assert.equal(ids(resort(before, moved, by)), ids(sortTracks(tracks, by)), `${by} after ${ids$}`);
    }
  }
});

test('a query narrows another when it goes on where the other ends', () => {
  const cases = [['', 'a', true], ['so', 'son', true], ['song', 'song 1', true], ['song 1', 'song 12', true], ['Beyo', 'beyoncé', true],
    ['song 12', 'song 1', false], ['song', 'sing', false], ['ab', 'b', false], [null, 'a', false]];
  for (const [before, now, want] of cases) assert.equal(narrows(before, now), want, `${before} -> ${now}`);
  // What a narrowing query finds among what the other found is what it finds in all.
  const all = library();
  for (const [before, now] of [['a', 'al'], ['', 'zeta'], ['first', 'first t']]) {
    assert.equal(ids(search(search(all, before), now)), ids(search(all, now)));
  }
});

test('grouping by artist and album, albums by year, tracks in album order', () => {
  const groups = groupByArtist(library());
  assert.deepEqual(groups.map(g => g.name), ['alpha', 'Zeta', 'Unknown artist']);
  assert.deepEqual(groups[0].albums.map(a => [a.name, a.year, ids(a.tracks)]),
    [['First', 1990, 'a4 a3'], ['Second', 1995, 'a6']]);
  assert.deepEqual(groups[2].albums.map(a => a.name), ['Unknown album']);
  assert.equal(ids(playOrder(groups[0])), 'a4 a3 a6');
  assert.equal(ids(playOrder(groups[1].albums[0])), 'a2 a1');
});

test('search narrows by every word over title, artist, album and path, ignoring case and accents', () => {
  const cases = [
    ['', 'a1 a2 a3 a4 a5 a6'],
    ['zeta', 'a1 a2'],
    ['ALPHA first', 'a3 a4'],
    ['guest', 'a3'],
    ['unicode', 'a5'],
    ['loose/', 'a5'],
    ['bee live', 'a1'],
    ['nothing here', ''],
  ];
  const keys = new Map(library().map(t => [t.id, searchKey(t)]));
  for (const [query, want] of cases) {
    assert.equal(ids(search(library(), query)), want, query);
    assert.equal(ids(search(library(), query, t => keys.get(t.id))), want, query + ' (cached keys)');
  }
});

test('the tag cache keeps tags per id and reads again what changed size or mtime', async () => {
  const store = mapStore();
  const cache = createTagCache(store);
  const tracks = library();
  const first = await cache.lookup(tracks);
  assert.equal(first.known.size, 0);
  assert.equal(first.due.length, 6);
  await cache.remember(tracks.map(t => ({ track: t, tags: t.tags })));
  const changed = tracks.map(t => (t.id === 'a1' ? { ...t, size: 99 } : t.id === 'a2' ? { ...t, mtime: 101 } : t));
  const second = await cache.lookup(changed);
  assert.equal(ids(second.due), 'a1 a2');
  assert.deepEqual(second.known.get('a3'), TAGS.a3);
  assert.ok(!isFresh({ ...store.map.get('a3'), v: CACHE_VERSION + 1 }, tracks[2]), 'another reader version reads again');
  const broken = createTagCache({ getMany: () => Promise.reject(new Error('gone')), putMany: () => Promise.reject(new Error('full')) });
  assert.equal((await broken.lookup(tracks)).due.length, 6);
  await broken.remember([{ track: tracks[0], tags: {} }]);
});
