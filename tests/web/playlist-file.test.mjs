// Playlist files (web/playlist-file.js): the M3U8 written for a list, read back and matched; M3U
// and PLS files as other players write them (CRLF, byte order marks, Windows-1252, absolute paths,
// file: URLs, non-Latin names) and the lines that match nothing.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  locationOf, writeM3U8, decodePlaylist, parsePlaylist, normalizeLocation, matchPlaylist, notFoundText,
} from '../../web/playlist-file.js';

const SHIPPED = ['island-morning-kaya-roots.mp3', 'dub-plate-special-king-echo.mp3', 'slow-tide-marley-avenue.mp3'];
const LIBRARY = {
  folders: ['/home/ana/Music', '/mnt/usb/Песни'],
  tracks: [
    { id: 't1', folder: 0, path: 'Roots/01 Satta.mp3', size: 1, mtime: 1 },
    { id: 't2', folder: 0, path: 'Roots/02 Ночь.flac', size: 1, mtime: 1 },
    { id: 't3', folder: 1, path: '東京/夜.ogg', size: 1, mtime: 1 },
    { id: 't4', folder: 1, path: 'Roots/01 Satta.mp3', size: 1, mtime: 1 }, // same path, other folder
    { id: 't5', folder: 0, path: 'Café/Été.mp3', size: 1, mtime: 1 },
  ],
};
const bytes = s => new TextEncoder().encode(s);
const refs = r => r.found.map(f => (f.kind === 'shipped' ? 'S:' + f.file : f.id));

test('an M3U8 for the six and library entries, written and read back to the same entries', () => {
  const entries = [
    { kind: 'shipped', url: '../library/' + SHIPPED[0], title: 'Island Morning', artist: 'Kaya Roots', duration: 201.6 },
    { kind: 'library', folder: 0, path: 'Roots/02 Ночь.flac', id: 't2', title: 'Ночь', artist: 'Кино', duration: 245 },
    { kind: 'library', folder: 1, path: '東京/夜.ogg', id: 't3', title: '夜', duration: undefined },
    { kind: 'library', folder: 0, path: 'Café/Été.mp3', id: 't5' },
  ];
  const text = writeM3U8(entries.map(e => ({ ...e, location: locationOf(e) })));
  assert.equal(text, [
    '#EXTM3U',
    '#EXTINF:202,Kaya Roots - Island Morning', 'library/island-morning-kaya-roots.mp3',
    '#EXTINF:245,Кино - Ночь', 'Roots/02 Ночь.flac',
    '#EXTINF:-1,夜', '東京/夜.ogg',
    '#EXTINF:-1,Été', 'Café/Été.mp3',
    ''].join('\n'));
  // The bytes are UTF-8 without a byte order mark.
  assert.deepEqual([...bytes(text).subarray(0, 7)], [...Buffer.from('#EXTM3U')]);
  const back = parsePlaylist(decodePlaylist(bytes(text), 'mine.m3u8'));
  assert.deepEqual(back.map(i => [i.title, i.duration]),
    [['Kaya Roots - Island Morning', 202], ['Кино - Ночь', 245], ['夜', undefined], ['Été', undefined]]);
  const r = matchPlaylist(back, LIBRARY, SHIPPED);
  assert.deepEqual(refs(r), ['S:' + SHIPPED[0], 't2', 't3', 't5']);
  assert.deepEqual(r.missing, []);
});

test('where each kind of entry is written (table)', () => {
  const cases = [
    [{ kind: 'shipped', url: '../library/slow-tide-marley-avenue.mp3', name: 'slow-tide-marley-avenue.mp3' }, 'library/slow-tide-marley-avenue.mp3'],
    [{ kind: 'library', folder: 1, path: '東京/夜.ogg' }, '東京/夜.ogg'],
    [{ kind: 'library', folder: 0, path: 'A\\b.mp3' }, 'A/b.mp3'],
    [{ kind: 'taken', folder: 'Roots/Live', name: 'x.mp3' }, 'Roots/Live/x.mp3'],
    [{ kind: 'taken', folder: '', name: 'y.flac' }, 'y.flac'],
  ];
  for (const [entry, want] of cases) assert.equal(locationOf(entry), want, JSON.stringify(entry));
});

test('a title or location with a line break cannot break the file', () => {
  const text = writeM3U8([{ location: 'a\nb.mp3', title: 'Two\r\nlines', artist: 'X' }]);
  assert.equal(text, '#EXTM3U\n#EXTINF:-1,X - Two lines\na b.mp3\n');
});

test('encodings: byte order marks, CRLF, Windows-1252 (table)', () => {
  const m3u = '#EXTM3U\r\n#EXTINF:10,Été\r\nCafé/Été.mp3\r\n';
  const cases = [
    ['BOM + CRLF', Buffer.concat([Buffer.from([0xEF, 0xBB, 0xBF]), Buffer.from(m3u)]), 'x.m3u8'],
    ['UTF-8 .m3u', Buffer.from(m3u), 'x.m3u'],
    ['Windows-1252 .m3u', Buffer.from(m3u, 'latin1'), 'x.m3u'],
    ['UTF-16LE with BOM', Buffer.concat([Buffer.from([0xFF, 0xFE]), Buffer.from(m3u, 'utf16le')]), 'x.m3u'],
    ['old Mac CR only', Buffer.from(m3u.replace(/\r\n/g, '\r')), 'x.m3u8'],
  ];
  for (const [what, b, name] of cases) {
    const items = parsePlaylist(decodePlaylist(new Uint8Array(b), name));
    assert.deepEqual(items.map(i => [i.location, i.title, i.duration]), [['Café/Été.mp3', 'Été', 10]], what);
  }
});

test('a PLS file, its entries in number order, keys in any case', () => {
  const pls = '[playlist]\r\nNumberOfEntries=3\r\nFile2=/home/ana/Music/Roots/01 Satta.mp3\r\nTitle2=Satta\r\n' +
    'file1=library/slow-tide-marley-avenue.mp3\r\nLength1=200\r\nFile3=http://radio.example/stream\r\nLength3=-1\r\nVersion=2\r\n';
  const items = parsePlaylist(decodePlaylist(bytes(pls), 'x.pls'));
  assert.deepEqual(items.map(i => [i.location, i.title, i.duration]), [
    ['library/slow-tide-marley-avenue.mp3', undefined, 200],
    ['/home/ana/Music/Roots/01 Satta.mp3', 'Satta', undefined],
    ['http://radio.example/stream', undefined, undefined]]);
  const r = matchPlaylist(items, LIBRARY, SHIPPED);
  assert.deepEqual(refs(r), ['S:slow-tide-marley-avenue.mp3', 't1']);
  assert.deepEqual(r.missing.map(i => i.location), ['http://radio.example/stream']);
});

test('matching order: relative path, absolute path under a folder, then file name (table)', () => {
  const cases = [
    ['Roots/01 Satta.mp3', 't1'], // relative: the first folder holding the path
    ['./Roots/../Roots/01 Satta.mp3', 't1'],
    ['/mnt/usb/Песни/Roots/01 Satta.mp3', 't4'], // absolute picks the folder
    ['file:///mnt/usb/%D0%9F%D0%B5%D1%81%D0%BD%D0%B8/Roots/01%20Satta.mp3', 't4'],
    ['/mnt/usb/Песни/東京/夜.ogg', 't3'],
    ['Cafe\u0301/E\u0301te\u0301.mp3', 't5'], // decomposed as macOS writes it
    ['D:\\Old\\Stuff\\夜.ogg', 't3'], // by file name
    ['../elsewhere/02 Ночь.flac', 't2'],
    ['/srv/other/02 ночь.FLAC', 't2'], // file name without regard to case
    ['C:\\Users\\ana\\Music\\island-morning-kaya-roots.mp3', 'S:island-morning-kaya-roots.mp3'],
    ['library/dub-plate-special-king-echo.mp3', 'S:dub-plate-special-king-echo.mp3'],
    ['library/not-shipped.mp3', null],
    ['/home/ana/Music/Roots/03 Missing.mp3', null],
    ['https://host.example/Roots/01%20Satta.mp3', null],
    ['', null],
  ];
  for (const [location, want] of cases) {
    const r = matchPlaylist([{ location }], LIBRARY, SHIPPED);
    assert.deepEqual(refs(r), want ? [want] : [], location);
    assert.equal(r.missing.length, want ? 0 : 1, location);
  }
});

test('a Windows library folder matches absolute paths without regard to case', () => {
  const lib = { folders: ['C:\\Music'], tracks: [{ id: 'w', folder: 0, path: 'A/b.mp3' }, { id: 'v', folder: 0, path: 'Z/b.mp3' }] };
  assert.deepEqual(refs(matchPlaylist([{ location: 'c:\\music\\Z\\b.mp3' }], lib, [])), ['v']);
  assert.deepEqual(refs(matchPlaylist([{ location: 'file:///C:/Music/Z/b.mp3' }], lib, [])), ['v']);
});

test('unmatched lines are listed in order and counted', () => {
  const text = '#EXTM3U\n#EXTINF:1,One\nnowhere/one.mp3\n# a comment\nRoots/01 Satta.mp3\n\n#EXTINF:2,Two\nnowhere/two.mp3\n';
  const r = matchPlaylist(parsePlaylist(text), LIBRARY, SHIPPED);
  assert.deepEqual(refs(r), ['t1']);
  assert.deepEqual(r.missing.map(i => [i.title, i.line]), [['One', 3], ['Two', 8]]);
  assert.equal(notFoundText(r.missing.length), '2 entries not found');
  assert.equal(notFoundText(1), '1 entry not found');
});

test('locations normalise to clean forward-slash paths (table)', () => {
  const cases = [
    ['a\\b\\c.mp3', 'a/b/c.mp3'], ['/x//y/./z.mp3', '/x/y/z.mp3'], ['../../a.mp3', '../../a.mp3'],
    ['file:///C:/M%C3%BCsic/a.mp3', 'C:/Müsic/a.mp3'], ['  spaced name.mp3  ', 'spaced name.mp3'],
    ['http://h.example/a%20b.mp3', 'http://h.example/a%20b.mp3'],
  ];
  for (const [input, want] of cases) assert.equal(normalizeLocation(input), want, input);
});

test('an empty or header-only file has no entries; a file without any header still reads', () => {
  assert.deepEqual(parsePlaylist(''), []);
  assert.deepEqual(parsePlaylist('#EXTM3U\r\n'), []);
  assert.deepEqual(parsePlaylist('[playlist]\nNumberOfEntries=0\n'), []);
  assert.deepEqual(parsePlaylist('a.mp3\nb.mp3').map(i => i.location), ['a.mp3', 'b.mp3']);
});
