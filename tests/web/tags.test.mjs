// The page's tag reader (web/tags.js, the very file the page inlines) over byte layouts built
// here: ID3v2.2/2.3/2.4 with every text encoding, synchsafe and plain sizes, unsynchronisation,
// extended headers, padding, ID3v1, and Vorbis comments in Ogg and FLAC.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readTags, plain, bytes, ss, be32, le32, latin1, utf8, bomLE, bomBE, be, unsync, tag, f22, f23, f24, f24plain, audioFrames, picture, v1, comments, oggPage, flacBlock, MPEG1_128, MPEG1_128_LEN, MPEG2_64_MONO, MPEG2_64_LEN, mpegFrame, streamInfo, vorbisIdent } from './tags-support.mjs';

const CASES = [
  ['no tag at all', audioFrames, {}],
  ['ID3v2.3, Latin-1 text', bytes(tag(3, 0, bytes(f23('TIT2', latin1('Café Sol')), f23('TPE1', latin1('Dúo'))))), { title: 'Café Sol', artist: 'Dúo' }],
  ['ID3v2.3, UTF-16 with a little-endian BOM', tag(3, 0, bytes(f23('TIT2', bomLE('Ñame ☀')), f23('TPE1', bomLE('Sœur')))), { title: 'Ñame ☀', artist: 'Sœur' }],
  ['ID3v2.3, UTF-16 with a big-endian BOM', tag(3, 0, bytes(f23('TIT2', bomBE('Über')), f23('TPE1', bomBE('Ölm')))), { title: 'Über', artist: 'Ölm' }],
  ['ID3v2.4, UTF-8 text', tag(4, 0, bytes(f24('TIT2', utf8('Ça va — 東京')), f24('TPE1', utf8('Zoë')), f24('TRCK', latin1('07/12')))), { title: 'Ça va — 東京', artist: 'Zoë', track: 7, trackTotal: 12 }],
  ['ID3v2.4, UTF-16BE without a BOM', tag(4, 0, bytes(f24('TIT2', be('Ebb')), f24('TPE1', be('Flow')))), { title: 'Ebb', artist: 'Flow' }],
  ['ID3v2.4, several values: the first is shown', tag(4, 0, f24('TPE1', utf8('One\0Two'))), { artist: 'One' }],
  ['ID3v2.2, three-letter frames', tag(2, 0, bytes(f22('TT2', latin1('Old')), f22('TP1', bomLE('Timer')), f22('TRK', latin1('3')))), { title: 'Old', artist: 'Timer', track: 3 }],
  ['ID3v2.4 synchsafe sizes: a 300-byte frame and a 300-byte tag before the title',
    tag(4, 0, bytes(f24('TXXX', bytes([0], Buffer.alloc(299, 0x41))), f24('TIT2', latin1('After')))), { title: 'After' }],
  ['ID3v2.4 with plain (non-synchsafe) frame sizes, as some writers store them',
    tag(4, 0, bytes(f24plain('TXXX', bytes([0], Buffer.alloc(299, 0x41))), f24plain('TIT2', latin1('Plain')))), { title: 'Plain' }],
  ['ID3v2.3 unsynchronised as a whole: restored before reading',
    bytes('ID3', [3, 0, 0x80], ...(b => [ss(b.length), b])(unsync(bytes(f23('TIT2', bomLE('ÿÿ')), f23('TPE1', latin1('ÿ')))))),
    { title: 'ÿÿ', artist: 'ÿ' }],
  ['ID3v2.4 frame unsynchronised with a data length indicator',
    tag(4, 0, bytes(...(d => [bytes('TIT2', ss(d.length + 4), [0, 0x03], ss(bomLE('ÿ€').length), d)])(unsync(bomLE('ÿ€'))))), { title: 'ÿ€' }],
  ['ID3v2.4 unsynchronised by the tag flag', bytes('ID3', [4, 0, 0x80], ...(b => [ss(b.length), b])(
    bytes(...(d => [bytes('TIT2', ss(d.length), [0, 0], d)])(unsync(bomLE('ÿy')))))), { title: 'ÿy' }],
  ['ID3v2.3 extended header', tag(3, 0x40, bytes(be32(6), [0, 0], be32(0), f23('TIT2', latin1('Ext3')))), { title: 'Ext3' }],
  ['ID3v2.4 extended header', tag(4, 0x40, bytes(ss(6), [1, 0], f24('TIT2', latin1('Ext4')))), { title: 'Ext4' }],
  ['padding after the frames ends the walk', bytes(tag(3, 0, bytes(f23('TPE1', latin1('Pad')), Buffer.alloc(500))), audioFrames), { artist: 'Pad' }],
  ['a group byte is stepped over; compressed and encrypted frames are skipped',
    tag(4, 0, bytes(f24('TIT2', bytes([7], latin1('Grouped')), 0x40), f24('TPE1', latin1('zip'), 0x08), f24('TRCK', latin1('2'), 0x04))), { title: 'Grouped' }],
  ['ID3v2.3 group byte', tag(3, 0, f23('TPE1', bytes([1], latin1('G3')), 0x20)), { artist: 'G3' }],
  ['track numbers: leading digits count, zero means none', tag(3, 0, f23('TRCK', latin1('0/9'))), { trackTotal: 9 }],
  ['empty texts count as absent', tag(3, 0, bytes(f23('TIT2', latin1('')), f23('TPE1', bomLE('')))), {}],
  ['a tag that ends mid-frame yields the frames before it', tag(3, 0, bytes(f23('TIT2', latin1('Cut')), bytes('TPE1', be32(900), [0, 0], 'x'))), { title: 'Cut' }],
  ['ID3v1 with a track number (1.1)', bytes(audioFrames, v1('Legacy', 'Band', 4)), { title: 'Legacy', artist: 'Band', track: 4 }],
  ['ID3v1 fills what ID3v2 lacks; ID3v2 wins', bytes(tag(4, 0, f24('TIT2', utf8('New'))), audioFrames, v1('Old', 'Filler')), { title: 'New', artist: 'Filler' }],
  ['Ogg Vorbis comments, keys in any case', bytes(
    oggPage(9, 0, [bytes('\x01vorbis', Buffer.alloc(23))]),
    oggPage(9, 1, [bytes('\x03vorbis', comments('title=Rain', 'ARTIST=Mizu', 'TrackNumber=11', 'ARTIST=Second')), Buffer.from('\x05vorbis')])),
    { title: 'Rain', artist: 'Mizu', track: 11 }],
  ['Ogg comments spread over two pages, another stream between them', (() => {
    const packet = bytes('\x03vorbis', comments('ALBUM=' + 'a'.repeat(600), 'TITLE=Long'));
    const cut = 510; // two full segments on the first page, so the packet goes on
    const first = bytes('OggS', [0, 0], Buffer.alloc(8), le32(5), le32(1), Buffer.alloc(4), [2, 255, 255], packet.subarray(0, cut));
    return bytes(oggPage(5, 0, [bytes('\x01vorbis', Buffer.alloc(23))]), first, oggPage(6, 0, [Buffer.from('OpusHead')]),
      oggPage(5, 2, [packet.subarray(cut)]));
  })(), { title: 'Long', album: 'a'.repeat(600) }],
  ['Opus tags', bytes(oggPage(3, 0, [bytes('OpusHead', Buffer.alloc(11))]), oggPage(3, 1, [bytes('OpusTags', comments('TITLE=Ópera', 'ARTIST=Voz'))])), { title: 'Ópera', artist: 'Voz' }],
  ['Ogg FLAC comments', bytes(oggPage(4, 0, [bytes('\x7FFLAC', [1, 0, 0, 1], 'fLaC', flacBlock(0, Buffer.alloc(34)))]),
    oggPage(4, 1, [flacBlock(4, comments('TITLE=Oggflac'), true)])), { title: 'Oggflac' }],
  ['FLAC: a picture block before the comments is stepped over', bytes('fLaC', flacBlock(0, Buffer.alloc(34)),
    flacBlock(6, Buffer.alloc(5000, 1)), flacBlock(4, comments('ARTIST=Lossless', 'TRACKNUMBER=5/9'), true), audioFrames), { artist: 'Lossless', track: 5, trackTotal: 9 }],
  ['FLAC behind an ID3v2 tag: both are read', bytes(tag(3, 0, f23('TIT2', latin1('Front'))), 'fLaC',
    flacBlock(4, comments('TITLE=Back', 'ARTIST=Both'), true)), { title: 'Front', artist: 'Both' }],
  ['Vorbis comments cut short keep the fields before the cut', bytes('fLaC',
    flacBlock(4, bytes(le32(0), le32(3), le32(9), 'TITLE=Cut', le32(99999), 'METADATA_BLOCK_PICTURE=', le32(10), 'ARTIST=Gone'), true)), { title: 'Cut' }],
  ['MP3 duration from the Info frame count (MPEG-1 layer III, stereo)', bytes(tag(3, 0, f23('TIT2', latin1('Timed'))),
    mpegFrame(MPEG1_128, MPEG1_128_LEN, 36, bytes('Info', be32(1), be32(100))), mpegFrame(MPEG1_128, MPEG1_128_LEN)),
    { title: 'Timed', duration: 100 * 1152 / 44100 }],
  ['MP3 duration from the Xing frame count (MPEG-2 layer III, mono)',
    bytes(mpegFrame(MPEG2_64_MONO, MPEG2_64_LEN, 13, bytes('Xing', be32(15), be32(50))), mpegFrame(MPEG2_64_MONO, MPEG2_64_LEN)),
    { duration: 50 * 576 / 22050 }],
  ['MP3 duration from the VBRI frame count', bytes(mpegFrame(MPEG1_128, MPEG1_128_LEN, 36,
    bytes('VBRI', [0, 1, 0, 0, 0, 0], be32(9999), be32(40))), mpegFrame(MPEG1_128, MPEG1_128_LEN)), { duration: 40 * 1152 / 44100 }],
  ['MP3 duration from a constant bitrate, after junk and without the ID3v1 tag',
    bytes(tag(3, 0, f23('TPE1', latin1('Steady'))), Buffer.alloc(7), ...Array(10).fill(mpegFrame(MPEG1_128, MPEG1_128_LEN)), v1('', '')),
    { artist: 'Steady', duration: 10 * MPEG1_128_LEN * 8 / 128000 }],
  ['a lone frame-like pattern that no frame follows is no MP3', bytes(Buffer.from(MPEG1_128), Buffer.alloc(3000, 0x11)), {}],
  ['FLAC duration from the stream info', bytes('fLaC', flacBlock(0, streamInfo(44100, 441000)), flacBlock(4, comments('TITLE=Ten'), true)),
    { title: 'Ten', duration: 10 }],
  ['WAV duration from its byte rate', bytes('RIFF', le32(0), 'WAVE', 'LIST', le32(3), 'abc', [0], 'fmt ', le32(16),
    [1, 0, 1, 0], le32(8000), le32(16000), [2, 0, 16, 0], 'data', le32(32000), Buffer.alloc(32000)), { duration: 2 }],
  ['Ogg Vorbis duration from the last granule position', bytes(oggPage(8, 0, [vorbisIdent(22050)]),
    oggPage(8, 1, [bytes('\x03vorbis', comments()), Buffer.from('\x05vorbis')]), oggPage(9, 0, [Buffer.alloc(40)], 999999),
    oggPage(8, 2, [Buffer.alloc(300)], 22050 * 4), oggPage(9, 1, [Buffer.alloc(40)], 999999)), { duration: 4 }],
  ['Opus duration after its pre-skip', bytes(oggPage(2, 0, [bytes('OpusHead', [1, 2], [0x38, 0x01], Buffer.alloc(7))]),
    oggPage(2, 1, [bytes('OpusTags', comments())]), oggPage(2, 2, [Buffer.alloc(100)], 48000 * 3 + 312)), { duration: 3 }],
  ['garbage that looks like a tag header', bytes('ID3', [3, 0, 0], ss(5000), 'TIT2', [0xFF, 0xFF, 0xFF, 0xFF]), {}],
  ['truncated everywhere', Buffer.from('fLaC\x84'), {}],
];

test('the tag reader over byte layouts', async () => {
  for (const [name, layout, expected] of CASES) {
    // Bytes and a Blob read through a small window must agree.
    assert.deepEqual(plain(await readTags(new Uint8Array(layout))), expected, name);
    assert.deepEqual(plain(await readTags(new Blob([layout]), 256)), expected, name + ' (Blob, 256-byte window)');
  }
});

test('frames and blocks that are not shown are stepped over, not read', async () => {
  const big = 4 * 1024 * 1024;
  for (const [name, layout, extra] of [
    ['an ID3v2.3 picture before the title', tag(3, 0, bytes(f23('APIC', picture(big)), f23('TIT2', latin1('Art')), f23('TPE1', latin1('Ist')), f23('TRCK', latin1('1')))),
      { cover: { mime: 'image/png', offset: 10 + 10 + 13, length: big } }],
    ['a FLAC picture block before the comments', bytes('fLaC', flacBlock(6, Buffer.alloc(big)), flacBlock(4, comments('TITLE=Art', 'ARTIST=Ist', 'TRACKNUMBER=1'), true)), {}],
  ]) {
    const blob = new Blob([layout]);
    let read = 0;
    const counting = { size: blob.size, slice: (a, b) => { read += b - a; return blob.slice(a, b); } };
    assert.deepEqual(plain(await readTags(counting)), { title: 'Art', artist: 'Ist', track: 1, ...extra }, name);
    assert.ok(read < 200 * 1024, `${name}: read ${read} bytes of ${blob.size}`);
  }
});

test('a file that cannot be read yields no fields and no error', async () => {
  const failing = { size: 1000, slice: () => ({ arrayBuffer: () => Promise.reject(new Error('NotReadableError')) }) };
  assert.deepEqual(plain(await readTags(failing)), {});
});
