// The tag reader's costs: at most 1 MiB is sliced from any file (the cover the page may ask for
// aside) whatever its headers claim: unsynchronised tags claiming 256 MB, walks of hundreds of
// thousands of empty frames, blocks and pages, giant comment fields. Times are measured by
// bench/tags.mjs, not here.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  readTags, plain, bytes, ss, be32, be24, le32, latin1, unsync, f23, comments, oggPage, flacBlock, streamInfo, apic,
  oggPackets, sparseFile, noise,
} from './tags-support.mjs';

const MiB = 1024 * 1024, GB = 2 ** 30;
const opusHead = bytes('OpusHead', [1, 2, 0, 0], le32(48000), [0, 0, 0]);
// Picture-like bytes: noise with 0xFF followed by zero (a JPEG's stuffing) or a marker now and then.
const jpegish = n => { const b = noise(n, 7); for (let i = 0; i + 1 < n; i += 97) b[i] = 0xFF, b[i + 1] = i % 3 ? 0 : 0xE1; return b; };

const CASES = [
  ['a 1 GB file whose ID3v2.3 header claims 256 MB, unsynchronised, a frame claiming 200 MB', () => sparseFile(GB, [[0,
    bytes('ID3', [3, 0, 0x80], ss(2 ** 28 - 1), f23('TIT2', latin1('Big')), 'APIC', be32(200 * MiB), [0, 0], apic(3, 'image/jpeg', Buffer.alloc(0)))]]),
  { title: 'Big' }],
  ['a 6 MB unsynchronised cover before the title', () => {
    const body = unsync(bytes(f23('APIC', apic(3, 'image/jpeg', jpegish(6 * MiB))), f23('TIT2', latin1('After the cover')), f23('TPE1', latin1('Found'))));
    return sparseFile(body.length + 10, [[0, bytes('ID3', [3, 0, 0x80], ss(body.length), body)]]);
  }, { title: 'After the cover', artist: 'Found' }],
  ['800,000 empty ID3 frames before the title', () => {
    const frames = Buffer.alloc(800000 * 10);
    for (let i = 0; i < frames.length; i += 10) frames.write('TXXX', i, 'latin1');
    const body = bytes(frames, f23('TIT2', latin1('Unreached')));
    return sparseFile(body.length + 10, [[0, bytes('ID3', [4, 0, 0], ss(body.length), body)]]);
  }, {}],
  ['2 million empty FLAC blocks', () => sparseFile(4 + 2e6 * 4 + 100, [[0, bytes('fLaC', flacBlock(0, streamInfo(8000, 8000)),
    Buffer.alloc(2e6 * 4, 0).fill(Buffer.from([1, 0, 0, 0])))]]), { duration: 1 }],
  ['300,000 Ogg pages of another stream between the headers and the comments', () => {
    const other = oggPage(9, 1, [Buffer.alloc(0)]);
    const b = bytes(oggPage(3, 0, [opusHead]), Buffer.concat(Array(300000).fill(other)), oggPage(3, 1, [bytes('OpusTags', comments('TITLE=Far'))]));
    return sparseFile(b.length, [[0, b]]);
  }, {}],
  ['a 1 MB Opus comment before the title', () => {
    const b = bytes(...oggPackets(3, [opusHead, bytes('OpusTags', comments('COMMENT=' + 'x'.repeat(MiB), 'TITLE=Past a megabyte')), Buffer.alloc(10)],
      { pageSize: 65025, granule: 48000 }));
    return sparseFile(b.length, [[0, b]]);
  }, { title: 'Past a megabyte', duration: 1 }],
  ['a 6 MB picture in FLAC comments before the title, in a 1 GB file', () => {
    const c = comments('METADATA_BLOCK_PICTURE=' + 'A'.repeat(6 * MiB), 'TITLE=Skipped over');
    return sparseFile(GB, [[0, bytes('fLaC', flacBlock(0, streamInfo(44100, 44100 * 60)), [0x84], be24(c.length % 2 ** 24), c)]]);
  }, { title: 'Skipped over', duration: 60 }],
  ['a 16 MB FLAC picture block, then the comments', () => sparseFile(64 * MiB, [[0, bytes('fLaC', flacBlock(0, streamInfo(8000, 8000)), [6], be24(2 ** 24 - 1))],
    [8 + 38 + 2 ** 24 - 1, flacBlock(4, comments('TITLE=Behind the block'), true)]]), { title: 'Behind the block', duration: 1 }],
];

test('a picture over full Ogg pages is stepped over in a few slices, not one per page', async () => {
  // Each slice of a File is a round trip to the disk; a 6 MB picture fills about 100 pages.
  const b = bytes(...oggPackets(3, [opusHead, bytes('OpusTags', comments('METADATA_BLOCK_PICTURE=' + 'P'.repeat(6 * MiB), 'TITLE=Beyond')),
    Buffer.alloc(10)], { pageSize: 255 * 255, granule: 48000 }));
  const file = sparseFile(b.length, [[0, b]]);
  assert.deepEqual(plain(await readTags(file)), { title: 'Beyond', duration: 1 });
  assert.ok(file.slices <= 8, `${file.slices} slices`);
});

test('no file costs more than 1 MiB of reads, whatever its headers claim', async () => {
  for (const [name, make, expected] of CASES) {
    const file = make();
    assert.deepEqual(plain(await readTags(file)), expected, name);
    assert.ok(file.read <= MiB, `${name}: read ${file.read} bytes in ${file.slices} slices`);
  }
});
