// The tag reader's fields in every format, over byte layouts built here: album, album artist,
// totals, disc, year and date, genres (ID3's numbers resolved), ReplayGain and Opus gains,
// covers (the front one preferred, where its bytes lie), MP4 item lists, WAV chunks, Ogg
// streams behind a Skeleton, cut-off Ogg files, and the faults a real collection holds.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  readTags, plain, bytes, ss, be32, be24, le32, latin1, utf8, unsync, tag, f22, f23, f24, audioFrames, v1, comments,
  oggPage, withCrc, flacBlock, MPEG1_128, MPEG1_128_LEN, mpegFrame, streamInfo, vorbisIdent, atom, dataAtom, mvhd, ilst, m4a, chunk,
  wavFmt, wav, flacPicture, apic, JPEG, PNG, oggPackets,
} from './tags-support.mjs';

const txxx4 = (desc, value) => f24('TXXX', bytes([3], desc, [0], value));
const mp3 = bytes(mpegFrame(MPEG1_128, MPEG1_128_LEN, 36, bytes('Info', be32(1), be32(100))), mpegFrame(MPEG1_128, MPEG1_128_LEN));
const opusHead = (preskip, gain) => bytes('OpusHead', [1, 2], [preskip & 0xFF, preskip >> 8], le32(48000), [gain & 0xFF, (gain >> 8) & 0xFF], [0]);
const skeleton = bytes('fishead\0', [3, 0, 0, 0], Buffer.alloc(56));
// The offset of `needle` in `hay`, for the covers' expected offsets.
const at = (hay, needle) => { const i = hay.indexOf(needle); assert.ok(i >= 0); return i; };

const fullId3v24 = bytes(tag(4, 0, bytes(f24('TIT2', utf8('Sun Is Shining')), f24('TPE1', utf8('The Wailers')),
  f24('TALB', utf8('Natty Dub')), f24('TPE2', utf8('Various')), f24('TRCK', latin1('3/12')), f24('TPOS', latin1('1/2')),
  f24('TDRC', latin1('1971-05-12')), f24('TCON', latin1('16')), txxx4('REPLAYGAIN_TRACK_GAIN', '-6.20 dB'),
  txxx4('replaygain_track_peak', '0.988525'), txxx4('REPLAYGAIN_ALBUM_GAIN', '+1.5 dB'), txxx4('REPLAYGAIN_ALBUM_PEAK', '1.02'),
  f24('APIC', apic(3, 'image/jpeg', JPEG)))), mp3);
const twoPictures = tag(3, 0, bytes(f23('APIC', apic(0, 'image/png', PNG)), f23('APIC', apic(3, 'image/jpeg', JPEG)), f23('APIC', apic(3, 'image/png', PNG))));
const pic22 = tag(2, 0, bytes(f22('TT2', latin1('Old')), f22('PIC', bytes([0], 'JPG', [4], 'x', [0], JPEG))));
const flacPictures = bytes('fLaC', flacBlock(0, streamInfo(44100, 44100)), flacBlock(6, flacPicture(4, 'image/png', PNG)),
  flacBlock(6, flacPicture(3, 'image/jpeg', JPEG)), flacBlock(4, comments('TITLE=Pictured'), true));
const m4aFull = m4a(atom('moov', mvhd(1000, 2500), ilst(
  atom('\xA9nam', dataAtom(1, Buffer.from('Ñam', 'utf8'))), atom('\xA9ART', dataAtom(1, 'Artist')), atom('aART', dataAtom(1, 'Album Artist')),
  atom('\xA9alb', dataAtom(1, 'Album')), atom('trkn', dataAtom(0, [0, 0, 0, 3, 0, 12, 0, 0])), atom('disk', dataAtom(0, [0, 0, 0, 1, 0, 2])),
  atom('\xA9day', dataAtom(1, '2004-05-12T07:00:00Z')), atom('gnre', dataAtom(0, [0, 17])), atom('covr', dataAtom(13, JPEG)),
  atom('----', atom('mean', be32(0), 'com.apple.iTunes'), atom('name', be32(0), 'replaygain_track_gain'), dataAtom(1, '-3.10 dB')),
  atom('----', atom('mean', be32(0), 'com.apple.iTunes'), atom('name', be32(0), 'REPLAYGAIN_ALBUM_PEAK'), dataAtom(1, '0.5')))),
{ moovLast: true });
// An Ogg page whose bytes are cut off after `keep` of them, or zeroed from there (a file
// preallocated and not written to the end).
const oggTail = (serial, granule, keep, fill) => { const p = oggPage(serial, 5, [Buffer.alloc(800, 7)], granule); return fill ? bytes(p.subarray(0, keep), Buffer.alloc(p.length - keep)) : p.subarray(0, keep); };
const opusStream = (...tail) => bytes(oggPage(2, 0, [opusHead(312, 0)]), oggPage(2, 1, [bytes('OpusTags', comments('TITLE=Cut'))]),
  oggPage(2, 2, [Buffer.alloc(100)], 48000 + 312), ...tail);

const CASES = [
  ['ID3v2.4: every field, a front cover, ReplayGain in TXXX', fullId3v24, {
    title: 'Sun Is Shining', artist: 'The Wailers', album: 'Natty Dub', albumArtist: 'Various', track: 3, trackTotal: 12, disc: 1,
    discTotal: 2, year: 1971, date: '1971-05-12', genre: 'Reggae', trackGain: -6.2, trackPeak: 0.988525, albumGain: 1.5, albumPeak: 1.02,
    cover: { mime: 'image/jpeg', offset: at(fullId3v24, JPEG), length: JPEG.length }, duration: 100 * 1152 / 44100 }],
  ['ID3v2.3: a year alone is no date; ID3v2.2 names', bytes(tag(3, 0, bytes(f23('TYER', latin1('1999')), f23('TPE2', latin1('AA')))),
    tag(2, 0, bytes(f22('TAL', latin1('Two Two')), f22('TPA', latin1('2')), f22('TCO', latin1('(17)'))))),
  { year: 1999, albumArtist: 'AA', album: 'Two Two', disc: 2, genre: 'Rock' }],
  ...[['(16)', 'Reggae'], ['16', 'Reggae'], ['(17)Rock & Roll', 'Rock & Roll'], ['(RX)', 'Remix'], ['(CR)', 'Cover'],
    ['((Brackets))', '(Brackets))'], ['Roots', 'Roots'], ['(191)', 'Psybient'], ['(16)(17)', 'Reggae'], ['(17)((dub))', '(dub))'], ['(999)', undefined]].map(([tcon, genre]) =>
    [`ID3 genre ${tcon}`, tag(3, 0, f23('TCON', latin1(tcon))), genre ? { genre } : {}]),
  ['ID3v2.4 genres: the first of several values', tag(4, 0, f24('TCON', latin1('16\x00Dub'))), { genre: 'Reggae' }],
  ['the front cover wins over a picture before it, and over a later one', twoPictures,
    { cover: { mime: 'image/jpeg', offset: at(twoPictures, JPEG), length: JPEG.length } }],
  ['an ID3v2.2 picture names its format in three letters', pic22, { title: 'Old', cover: { mime: 'image/jpeg', offset: at(pic22, JPEG), length: JPEG.length } }],
  ['an unsynchronised picture is not offered: its bytes are not the picture',
    bytes('ID3', [3, 0, 0x80], ...(b => [ss(b.length), b])(unsync(bytes(f23('TIT2', latin1('U')), f23('APIC', apic(3, 'image/jpeg', JPEG)))))), { title: 'U' }],
  ['ID3v1: album, year and genre', bytes(audioFrames, v1('T', 'A', 2, { album: 'Alb', year: '1983', genre: 16 })),
    { title: 'T', artist: 'A', track: 2, album: 'Alb', year: 1983, genre: 'Reggae' }],
  ['an ID3v2.4 tag appended with a footer, before ID3v1', (() => {
    const body = f24('TALB', latin1('Appended'));
    return bytes(mp3, 'ID3', [4, 0, 0x10], ss(body.length), body, '3DI', [4, 0, 0x10], ss(body.length), v1('V1', ''));
  })(), { album: 'Appended', title: 'V1', duration: 100 * 1152 / 44100 }],

  // Faults of real files
  ['ID3v2.4 with the extended-header flag but frames at once', tag(4, 0x40, bytes(f24('TIT2', latin1('Flagged')), f24('TPE1', latin1('Anyway')))),
    { title: 'Flagged', artist: 'Anyway' }],
  ['ID3v2.3 with the extended-header flag but frames at once', tag(3, 0x40, f23('TIT2', latin1('Flagged 3'))), { title: 'Flagged 3' }],
  ['a 2.2 frame id inside a 2.3 tag is stepped over', tag(3, 0, bytes(f23('TT2\0', latin1('wrong')), f23('TIT2', latin1('Right')))), { title: 'Right' }],
  ['a junk frame id first is stepped over', tag(3, 0, bytes(f23('a!b?', Buffer.alloc(40, 1)), f23('TPE1', latin1('Behind')))), { artist: 'Behind' }],
  ['a FLAC comment block whose length is too short; the blocks after it still count', (() => {
    const c = comments('TITLE=Short', 'ARTIST=Block', 'ALBUM=Still');
    return bytes('fLaC', flacBlock(0, streamInfo(8000, 16000)), [4], be24(20), c, flacBlock(6, flacPicture(3, 'image/png', PNG), true));
  })(), { title: 'Short', artist: 'Block', album: 'Still', duration: 2, cover: { mime: 'image/png', offset: 'PNG', length: PNG.length } }],

  // Vorbis comments
  ['Vorbis comments: every field', bytes('fLaC', flacBlock(4, comments('TITLE=T', 'ALBUM=Al', 'ALBUMARTIST=AA', 'TRACKNUMBER=4',
    'TRACKTOTAL=9', 'DISCNUMBER=2/3', 'DATE=2010-02', 'GENRE=Dub', 'REPLAYGAIN_TRACK_GAIN=-7.03 dB', 'REPLAYGAIN_TRACK_PEAK=0.9',
    'REPLAYGAIN_ALBUM_GAIN=-6 dB', 'REPLAYGAIN_ALBUM_PEAK=0.95'), true)),
  { title: 'T', album: 'Al', albumArtist: 'AA', track: 4, trackTotal: 9, disc: 2, discTotal: 3, year: 2010, date: '2010-02', genre: 'Dub',
    trackGain: -7.03, trackPeak: 0.9, albumGain: -6, albumPeak: 0.95 }],
  ['Vorbis comments: other spellings', bytes('fLaC', flacBlock(4, comments('ALBUM ARTIST=Sp', 'TOTALTRACKS=7', 'TOTALDISCS=2', 'YEAR=1977'), true)),
    { albumArtist: 'Sp', trackTotal: 7, discTotal: 2, year: 1977 }],
  ['FLAC pictures: the front cover after another one', flacPictures,
    { title: 'Pictured', duration: 1, cover: { mime: 'image/jpeg', offset: at(flacPictures, JPEG), length: JPEG.length } }],
  ['Opus: R128 gains in ReplayGain terms, the output gain, REPLAYGAIN gains not taken', bytes(oggPage(3, 0, [opusHead(0, 0x0180)]),
    oggPage(3, 1, [bytes('OpusTags', comments('REPLAYGAIN_TRACK_GAIN=-9 dB', 'R128_TRACK_GAIN=-2560', 'R128_ALBUM_GAIN=256', 'REPLAYGAIN_TRACK_PEAK=0.5'))])),
  { trackGain: -5, albumGain: 6, trackPeak: 0.5, opusOutputGain: 1.5 }],
  ['R128 gains count in Opus only', bytes('fLaC', flacBlock(4, comments('R128_TRACK_GAIN=-2560', 'REPLAYGAIN_TRACK_GAIN=-1 dB'), true)), { trackGain: -1 }],
  ['Opus: a negative output gain', bytes(oggPage(3, 0, [opusHead(0, -512)]), oggPage(3, 1, [bytes('OpusTags', comments())])), { opusOutputGain: -2 }],
  ['Ogg: a first page without its start flag', bytes(oggPage(3, 0, [opusHead(0, 0)], 0, 0), oggPage(3, 1, [bytes('OpusTags', comments('TITLE=Unflagged'))])),
    { title: 'Unflagged' }],
  ['Ogg: a Skeleton stream first', bytes(oggPage(1, 0, [skeleton]), oggPage(2, 0, [vorbisIdent(8000)]),
    oggPage(1, 1, [bytes('fisbone\0', Buffer.alloc(52))]), oggPage(2, 1, [bytes('\x03vorbis', comments('TITLE=Behind Skeleton')), Buffer.from('\x05vorbis')]),
    oggPage(1, 2, [Buffer.alloc(0)]), oggPage(2, 2, [Buffer.alloc(50)], 16000)), { title: 'Behind Skeleton', duration: 2 }],
  ['Ogg: comments after 300 KiB of picture, over many pages', bytes(...oggPackets(7, [opusHead(0, 0),
    bytes('OpusTags', comments('METADATA_BLOCK_PICTURE=' + 'A'.repeat(300 * 1024), 'TITLE=After Art', 'ARTIST=Still')), Buffer.alloc(10)],
  { granule: 96000 })), { title: 'After Art', artist: 'Still', duration: 2 }],
  ['Ogg: a picture over full pages with another stream\'s pages between them', (() => {
    const pages = oggPackets(7, [opusHead(0, 0), bytes('OpusTags', comments('METADATA_BLOCK_PICTURE=' + 'B'.repeat(400 * 1024), 'TITLE=Between')),
      Buffer.alloc(10)], { pageSize: 255 * 255, granule: 48000 });
    return bytes(pages[0], oggPage(8, 0, [skeleton]), ...pages.slice(1).flatMap((p, i) => [p, oggPage(8, i + 1, [Buffer.alloc(30)])]));
  })(), { title: 'Between', duration: 1 }],
  ['Ogg: a full page of another stream among full pages: the stride must not be trusted', (() => {
    const pages = oggPackets(7, [opusHead(0, 0), bytes('OpusTags', comments('METADATA_BLOCK_PICTURE=' + 'C'.repeat(400 * 1024), 'TITLE=Not fooled')),
      Buffer.alloc(10)], { pageSize: 255 * 255, granule: 48000 });
    // As long as one of ours: the page the stride predicts is ours, but one early in sequence.
    const other = withCrc(bytes('OggS', [0, 1], Buffer.alloc(8), le32(9), le32(1), Buffer.alloc(4), [255], Buffer.alloc(255, 255), Buffer.alloc(255 * 255, 9)));
    return bytes(pages[0], pages[1], other, ...pages.slice(2));
  })(), { title: 'Not fooled', duration: 1 }],
  ['a cut-off Ogg file: the duration of its last complete page', opusStream(oggTail(2, 2 * 48000 + 312, 500)), { title: 'Cut', duration: 1 }],
  ['an Ogg file zero-filled at the end: its last page does not check', opusStream(oggTail(2, 2 * 48000 + 312, 100, true)), { title: 'Cut', duration: 1 }],

  // MP4
  ['MP4: every item, the movie header after the media data', m4aFull, {
    title: 'Ñam', artist: 'Artist', albumArtist: 'Album Artist', album: 'Album', track: 3, trackTotal: 12, disc: 1, discTotal: 2,
    year: 2004, date: '2004-05-12T07:00:00Z', genre: 'Reggae', trackGain: -3.1, albumPeak: 0.5, duration: 2.5,
    cover: { mime: 'image/jpeg', offset: at(m4aFull, JPEG), length: JPEG.length } }],
  ['MP4: a text genre, meta without version and flags, a 64-bit movie header', m4a(atom('moov',
    atom('mvhd', [1, 0, 0, 0], Buffer.alloc(16), be32(44100), be32(0), be32(88200), Buffer.alloc(80)),
    atom('udta', atom('meta', atom('hdlr', Buffer.alloc(25)), atom('ilst', atom('\xA9gen', dataAtom(1, 'Roots')),
      atom('\xA9nam', dataAtom(2, Buffer.from('UTF-16', 'utf16le').swap16())), atom('xyz1', dataAtom(1, 'unknown')),
      atom('covr', dataAtom(14, PNG))))))), { genre: 'Roots', title: 'UTF-16', duration: 2,
    cover: { mime: 'image/png', offset: 'PNG', length: PNG.length } }],
  ['MP4 without a movie atom', m4a(Buffer.alloc(0)), {}],

  // WAV
  ['WAV: LIST/INFO and an id3 chunk after the data', wav(wavFmt(8000), chunk('LIST', 'INFO', chunk('INAM', 'Caf\xE9\0'),
    chunk('IART', Buffer.from('Zoë\0', 'utf8')), chunk('ICRD', '2001'), chunk('IPRT', '5')), chunk('data', Buffer.alloc(16000)),
  chunk('id3 ', tag(3, 0, bytes(f23('TIT2', latin1('Lost')), f23('TALB', latin1('From ID3')))))),
  { title: 'Café', artist: 'Zoë', year: 2001, track: 5, album: 'From ID3', duration: 1 }],
];

test('every field in every format', async () => {
  for (const [name, layout, expected] of CASES) {
    // A cover offset given as 'PNG' is where the PNG picture lies in the layout.
    if (expected.cover?.offset === 'PNG') expected.cover.offset = at(layout, PNG);
    assert.deepEqual(plain(await readTags(new Uint8Array(layout))), expected, name);
    assert.deepEqual(plain(await readTags(new Blob([layout]), 256)), expected, name + ' (Blob, 256-byte window)');
  }
});

test('every kind of input gives the same answer', async () => {
  const layout = fullId3v24, expected = plain(await readTags(layout));
  assert.equal(expected.title, 'Sun Is Shining');
  const padded = new ArrayBuffer(layout.length + 16);
  new Uint8Array(padded, 8).set(layout);
  for (const [name, input] of [
    ['Blob', new Blob([layout])], ['File', new File([layout], 'a.mp3')], ['ArrayBuffer', new Uint8Array(layout).buffer.slice(0)],
    ['Uint8Array at an offset', new Uint8Array(padded, 8, layout.length)], ['DataView at an offset', new DataView(padded, 8, layout.length)],
    ['Int16Array', new Int16Array(padded, 8, layout.length / 2)], ['Float64Array', new Float64Array(padded, 8, layout.length / 8)],
    ['Buffer', layout],
  ]) {
    const got = plain(await readTags(input));
    if (name.startsWith('Int16') || name.startsWith('Float64')) {
      // Views of whole elements end early when the length is not a multiple; the tag is at the start.
      assert.equal(got.title, expected.title, name);
    } else assert.deepEqual(got, expected, name);
  }
  for (const bad of [undefined, null, 'ID3', 42, [73, 68, 51], {}, { size: 3 }]) {
    await assert.rejects(readTags(bad), e => e.name === 'TypeError'
      && /Blob.*File.*ArrayBuffer.*typed array.*DataView/.test(e.message), String(bad));
  }
});
