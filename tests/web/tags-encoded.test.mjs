// The tag reader over files that Debian's encoders make here (lame, oggenc, opusenc, flac,
// ffmpeg for M4A and WAV), tagged with Unicode texts and a cover: every field they write, the
// cover's bytes where the reader says they lie, durations, and a cut-off Opus file.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { readTags, plain } from './tags-support.mjs';

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lagoon-tags-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const file = name => path.join(dir, name);
const run = (cmd, ...args) => execFileSync(cmd, args, { stdio: ['ignore', 'ignore', 'pipe'] });

// Two seconds of a stereo tone at 44.1 kHz, and a small JPEG cover.
const rate = 44100, n = 2 * rate, wav = Buffer.alloc(44 + 4 * n);
wav.write('RIFF', 0); wav.writeUInt32LE(36 + 4 * n, 4); wav.write('WAVEfmt ', 8);
wav.writeUInt32LE(16, 16); wav.writeUInt16LE(1, 20); wav.writeUInt16LE(2, 22);
wav.writeUInt32LE(rate, 24); wav.writeUInt32LE(4 * rate, 28); wav.writeUInt16LE(4, 32);
wav.writeUInt16LE(16, 34); wav.write('data', 36); wav.writeUInt32LE(4 * n, 40);
for (let i = 0; i < n; i++) {
  const v = Math.round(8000 * Math.sin(2 * Math.PI * 440 * i / rate));
  wav.writeInt16LE(v, 44 + 4 * i); wav.writeInt16LE(v, 46 + 4 * i);
}
fs.writeFileSync(file('tone.wav'), wav);
run('ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=orange:s=32x32', '-frames:v', '1', file('cover.jpg'));
const JPEG = fs.readFileSync(file('cover.jpg'));

const TITLE = 'Zweite Straße ☀', ARTIST = 'Ünder Dub';
const ENCODED = [
  ['lame (ID3v2.3 and ID3v1)', 'l.mp3', () => run('lame', '--quiet', '-b', '64', '--tt', TITLE, '--ta', ARTIST, '--tl', 'Dub Plates', '--ty', '2019',
    '--tn', '3/12', '--tg', 'Reggae', '--ti', file('cover.jpg'), '--tv', 'TPE2=Various', '--tv', 'TPOS=1/2',
    '--tv', 'TXXX=REPLAYGAIN_TRACK_GAIN=-6.50 dB', '--tv', 'TXXX=REPLAYGAIN_TRACK_PEAK=0.75', file('tone.wav'), file('l.mp3')),
  { title: TITLE, artist: ARTIST, album: 'Dub Plates', albumArtist: 'Various', track: 3, trackTotal: 12, disc: 1, discTotal: 2,
    year: 2019, genre: 'Reggae', trackGain: -6.5, trackPeak: 0.75, cover: true }],
  ['oggenc (Ogg Vorbis)', 'o.ogg', () => run('oggenc', '-Q', '-t', TITLE, '-a', ARTIST, '-l', 'Dub Plates', '-N', '3', '-d', '2019-04-01',
    '-G', 'Roots', '-c', 'ALBUMARTIST=Various', '-c', 'DISCNUMBER=2', '-c', 'TRACKTOTAL=12', '-c', 'REPLAYGAIN_ALBUM_GAIN=-4.00 dB',
    '-c', 'REPLAYGAIN_ALBUM_PEAK=0.5', '-o', file('o.ogg'), file('tone.wav')),
  { title: TITLE, artist: ARTIST, album: 'Dub Plates', albumArtist: 'Various', track: 3, trackTotal: 12, disc: 2, year: 2019,
    date: '2019-04-01', genre: 'Roots', albumGain: -4, albumPeak: 0.5 }],
  ['opusenc (a picture in the comments is not offered)', 'o.opus', () => run('opusenc', '--quiet', '--title', TITLE, '--artist', ARTIST,
    '--album', 'Dub Plates', '--date', '2019', '--genre', 'Reggae', '--comment', 'TRACKNUMBER=3', '--comment', 'R128_TRACK_GAIN=-2560',
    '--picture', file('cover.jpg'), file('tone.wav'), file('o.opus')),
  { title: TITLE, artist: ARTIST, album: 'Dub Plates', year: 2019, genre: 'Reggae', track: 3, trackGain: -5 }],
  ['flac (a picture block)', 'f.flac', () => run('flac', '-s', '-f', '-T', 'TITLE=' + TITLE, '-T', 'ARTIST=' + ARTIST, '-T', 'ALBUM=Dub Plates',
    '-T', 'DATE=2019', '-T', 'TRACKNUMBER=3/12', '-T', 'REPLAYGAIN_TRACK_GAIN=+1.25 dB', '--picture=' + file('cover.jpg'), '-o', file('f.flac'), file('tone.wav')),
  { title: TITLE, artist: ARTIST, album: 'Dub Plates', year: 2019, track: 3, trackTotal: 12, trackGain: 1.25, cover: true }],
  ...[['ffmpeg (M4A, the movie atom last)', 'm.m4a', []], ['ffmpeg (M4A, the movie atom first)', 'mf.m4a', ['-movflags', '+faststart']]].map(([name, out, extra]) =>
    [name, out, () => run('ffmpeg', '-v', 'error', '-y', '-i', file('tone.wav'), '-i', file('cover.jpg'), '-map', '0', '-map', '1', '-c:a', 'aac',
      '-b:a', '64k', '-c:v', 'copy', '-disposition:v', 'attached_pic', '-metadata', 'title=' + TITLE, '-metadata', 'artist=' + ARTIST,
      '-metadata', 'album=Dub Plates', '-metadata', 'album_artist=Various', '-metadata', 'track=3/12', '-metadata', 'disc=1/2',
      '-metadata', 'date=2019', '-metadata', 'genre=Reggae', ...extra, file(out)),
    { title: TITLE, artist: ARTIST, album: 'Dub Plates', albumArtist: 'Various', track: 3, trackTotal: 12, disc: 1, discTotal: 2,
      year: 2019, genre: 'Reggae', cover: true }]),
  ['ffmpeg (WAV with LIST/INFO)', 'w.wav', () => run('ffmpeg', '-v', 'error', '-y', '-i', file('tone.wav'), '-metadata', 'title=' + TITLE,
    '-metadata', 'artist=' + ARTIST, '-metadata', 'album=Dub Plates', '-metadata', 'date=2019', '-metadata', 'genre=Reggae', '-metadata', 'track=3', file('w.wav')),
  { title: TITLE, artist: ARTIST, album: 'Dub Plates', year: 2019, genre: 'Reggae', track: 3 }],
  ['ffmpeg (WAV with an id3 chunk)', 'w3.wav', () => run('ffmpeg', '-v', 'error', '-y', '-i', file('tone.wav'), '-write_id3v2', '1',
    '-metadata', 'title=' + TITLE, '-metadata', 'artist=' + ARTIST, '-metadata', 'album=Dub Plates', file('w3.wav')),
  { title: TITLE, artist: ARTIST, album: 'Dub Plates' }],
];

test('files made by the encoders: every field, the cover where it lies, the duration', async () => {
  for (const [name, out, make, expected] of ENCODED) {
    make();
    const bytes = fs.readFileSync(file(out)), got = plain(await readTags(new Blob([bytes])));
    assert.ok(Math.abs(got.duration - 2) < 0.1, `${name}: duration ${got.duration}`);
    const { duration, cover, ...fields } = got;
    const { cover: hasCover, ...want } = expected;
    assert.deepEqual(fields, want, name);
    if (hasCover) {
      assert.equal(cover?.mime, 'image/jpeg', name);
      assert.ok(bytes.subarray(cover.offset, cover.offset + cover.length).equals(JPEG), `${name}: the cover's bytes`);
    } else assert.equal(cover, undefined, name);
  }
});

test('a cut-off Opus file: the duration up to its last complete page', async () => {
  run('opusenc', '--quiet', '--title', 'Cut', file('tone.wav'), file('whole.opus'));
  const whole = fs.readFileSync(file('whole.opus'));
  // The granule of each page that ends before the cut, as the stream counts it.
  const cut = Math.floor(whole.length * 0.6), head = whole.subarray(0, cut);
  const preskip = whole.readUInt16LE(whole.indexOf('OpusHead') + 10);
  let last = 0;
  for (let p = 0; p + 27 <= cut; ) {
    const segs = head[p + 26], size = 27 + segs + [...head.subarray(p + 27, p + 27 + segs)].reduce((a, b) => a + b, 0);
    if (p + size > cut) break;
    last = Number(head.readBigUInt64LE(p + 6));
    p += size;
  }
  assert.ok(last > preskip, 'some page is complete before the cut');
  const got = plain(await readTags(head));
  assert.equal(got.title, 'Cut');
  assert.ok(Math.abs(got.duration - (last - preskip) / 48000) < 1e-9, `duration ${got.duration}, last complete page at ${(last - preskip) / 48000}`);
  assert.ok(got.duration < 1.5, 'not the duration of the cut-off page');
});
