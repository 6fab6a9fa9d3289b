// The page's tag reader (web/tags.js) in Node over files on disk, read as Blobs the way the
// page reads Files:  node bench/tags.mjs [ROUNDS] [chromium]   (default 15; needs lame, oggenc,
// opusenc, flac, ffmpeg, sox; with "chromium" also the dev build, chromium and npm ci)
// Makes encoder-made files with Unicode tags and a 6 MB cover, and hostile files: a 1 GB sparse
// file whose unsynchronised ID3v2.3 header claims 256 MB, a 6 MB unsynchronised cover before the
// title, 800,000 empty ID3 frames, eight tags of 4,096 empty frames each, 2 million empty FLAC
// blocks, 300,000 Ogg pages of another stream, a 1 MB Opus comment, MP4 items each behind 4,096
// empty atoms. Prints per file the bytes sliced from it, and the median and
// largest time of one reading over ROUNDS readings, then the median time per file over a
// 2,000-file library of small tagged MP3s. The bounds are 1 MiB and 50 ms per file. With
// "chromium", the same files are then read as Files in a worker of the served page, made from
// the reader's own text as the page makes it, and the median and largest times printed.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import {
  readTags, bytes, ss, be32, le32, latin1, unsync, tag, f23, comments, oggPage, flacBlock, streamInfo, apic, oggPackets, noise, atom, dataAtom, ilst,
} from '../tests/web/tags-support.mjs';

const ROUNDS = Number(process.argv[2] || 15);
const MiB = 1024 * 1024;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lagoon-bench-tags-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const file = name => path.join(dir, name);
const run = (cmd, ...args) => execFileSync(cmd, args, { stdio: ['ignore', 'ignore', 'inherit'] });

// Ten seconds of a tone, and a 6 MB cover of noise.
run('sox', '-n', '-r', '44100', '-c', '2', '-b', '16', file('tone.wav'), 'synth', '10', 'sine', '440');
run('ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'nullsrc=s=2400x2400,geq=random(1)*255:random(2)*255:random(3)*255',
  '-frames:v', '1', '-q:v', '1', file('cover.jpg'));
const cover = fs.readFileSync(file('cover.jpg'));
const T = ['--tt', 'Zweite Straße ☀', '--ta', 'Ünder Dub', '--tl', 'Dub Plates', '--tn', '3/12'];
run('lame', '--quiet', '-b', '128', ...T, file('tone.wav'), file('plain.mp3'));
const mp3 = fs.readFileSync(file('plain.mp3'));
const audio = mp3.subarray(mp3.indexOf(Buffer.from([0xFF, 0xFB])));
const frames = bytes(f23('APIC', apic(3, 'image/jpeg', cover)), f23('TIT2', latin1('After the cover')), f23('TPE1', latin1('Artist')));
fs.writeFileSync(file('cover-first.mp3'), bytes(tag(3, 0, frames), audio));
const unsynced = unsync(frames);
fs.writeFileSync(file('unsync-cover.mp3'), bytes('ID3', [3, 0, 0x80], ss(unsynced.length), unsynced, audio));
run('oggenc', '-Q', '-t', 'Zweite Straße', '-a', 'Ünder Dub', '-o', file('vorbis.ogg'), file('tone.wav'));
run('opusenc', '--quiet', '--picture', file('cover.jpg'), '--title', 'After the picture', file('tone.wav'), file('picture-first.opus'));
run('flac', '-s', '-f', '--picture=' + file('cover.jpg'), '-T', 'TITLE=Lossless', '-o', file('cover.flac'), file('tone.wav'));
run('ffmpeg', '-v', 'error', '-y', '-i', file('tone.wav'), '-i', file('cover.jpg'), '-map', '0', '-map', '1', '-c:a', 'aac', '-c:v', 'copy',
  '-disposition:v', 'attached_pic', '-metadata', 'title=Tagged', '-metadata', 'album=Dub Plates', file('cover.m4a'));
run('ffmpeg', '-v', 'error', '-y', '-i', file('tone.wav'), '-metadata', 'title=Wave', '-write_id3v2', '1', file('id3.wav'));

// Hostile files.
const sparse = (name, size, head) => { const fd = fs.openSync(file(name), 'w'); fs.writeSync(fd, head, 0, head.length, 0); fs.ftruncateSync(fd, size); fs.closeSync(fd); };
sparse('claims-256mb-unsync.mp3', 2 ** 30, bytes('ID3', [3, 0, 0x80], ss(2 ** 28 - 1), f23('TIT2', latin1('Big')), 'APIC', be32(200 * MiB), [0, 0]));
const empty = Buffer.alloc(800000 * 10);
for (let i = 0; i < empty.length; i += 10) empty.write('TXXX', i, 'latin1');
fs.writeFileSync(file('empty-id3-frames.mp3'), bytes(tag(4, 0, bytes(empty, f23('TIT2', latin1('Far')))), audio));
fs.writeFileSync(file('empty-flac-blocks.flac'), bytes('fLaC', flacBlock(0, streamInfo(8000, 8000)), Buffer.alloc(2e6 * 4).fill(Buffer.from([1, 0, 0, 0]))));
const stacked = tag(4, 0, Buffer.alloc(4096 * 10).fill(Buffer.from('TXXX\0\0\0\0\0\0', 'latin1')));
fs.writeFileSync(file('eight-tags-of-empty-frames.mp3'), bytes(...Array(8).fill(stacked), audio));
const emptyAtoms = Buffer.alloc(4096 * 8).fill(Buffer.from([0, 0, 0, 8, 0x66, 0x72, 0x65, 0x65]));
const items = Buffer.concat(Array(1024).fill(atom('\xA9nam', emptyAtoms, dataAtom(1, 'x'))));
fs.writeFileSync(file('nested-empty-atoms.m4a'), bytes(atom('ftyp', 'M4A ', be32(0)), atom('moov', ilst(items))));
const opusHead = bytes('OpusHead', [1, 2, 0, 0], le32(48000), [0, 0, 0]);
fs.writeFileSync(file('other-stream-pages.opus'), bytes(oggPage(3, 0, [opusHead]), Buffer.concat(Array(300000).fill(oggPage(9, 1, [Buffer.alloc(0)]))),
  oggPage(3, 1, [bytes('OpusTags', comments('TITLE=Far'))])));
fs.writeFileSync(file('megabyte-comment.opus'), bytes(...oggPackets(3, [opusHead, bytes('OpusTags', comments('COMMENT=' + 'x'.repeat(MiB), 'TITLE=Past')),
  noise(100)], { pageSize: 65025, granule: 48000 })));

// A File-like Blob over the file on disk that counts the bytes sliced from it.
async function readCounted(p) {
  const blob = await fs.openAsBlob(p);
  const counted = { size: blob.size, read: 0, slice(a, b) { counted.read += Math.min(b, blob.size) - a; return blob.slice(a, b); } };
  const t0 = performance.now(), tags = await readTags(counted);
  return { ms: performance.now() - t0, read: counted.read, tags };
}
const median = a => { const s = [...a].sort((x, y) => x - y); return s[s.length >> 1]; };

console.log(`${'file'.padEnd(32)} ${'size'.padStart(11)} ${'read'.padStart(9)} ${'median ms'.padStart(10)} ${'max ms'.padStart(8)}  fields`);
let worstRead = 0, worstMs = 0;
const names = fs.readdirSync(dir).filter(n => !/^(tone\.wav|cover\.jpg|plain\.mp3)$/.test(n)).sort();
for (const name of names) {
  const times = [];
  let last;
  for (let i = 0; i < ROUNDS; i++) { last = await readCounted(file(name)); times.push(last.ms); }
  worstRead = Math.max(worstRead, last.read);
  worstMs = Math.max(worstMs, ...times);
  const fields = Object.keys(last.tags).join(',');
  console.log(`${name.padEnd(32)} ${String(fs.statSync(file(name)).size).padStart(11)} ${String(last.read).padStart(9)} `
    + `${median(times).toFixed(2).padStart(10)} ${Math.max(...times).toFixed(2).padStart(8)}  ${fields}`);
}
console.log(`largest read ${worstRead} bytes (bound ${MiB}), slowest reading ${worstMs.toFixed(2)} ms (bound 50)`);

// A library: 2,000 small tagged MP3s, one reading each.
const small = path.join(dir, 'library');
fs.mkdirSync(small);
for (let i = 0; i < 2000; i++) fs.writeFileSync(path.join(small, `${i}.mp3`), bytes(tag(3, 0, bytes(f23('TIT2', latin1(`Track ${i}`)), f23('TRCK', latin1(String(i % 20 + 1))))), audio.subarray(0, 20000)));
const times = [], reads = [];
for (let i = 0; i < 2000; i++) { const r = await readCounted(path.join(small, `${i}.mp3`)); times.push(r.ms); reads.push(r.read); }
console.log(`library of 2000 files: median ${median(times).toFixed(3)} ms, max ${Math.max(...times).toFixed(2)} ms, median read ${median(reads)} bytes`);

if (process.argv[3] === 'chromium') {
  const { startPlayer, launchBrowser } = await import('../tests/browser/harness.mjs');
  const player = await startPlayer(), browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(player.origin + '/');
    await page.evaluate(() => { const i = document.createElement('input'); i.type = 'file'; i.multiple = true; i.id = 'bench-files'; document.body.append(i); });
    await page.setInputFiles('#bench-files', names.map(file));
    const rows = await page.evaluate(async rounds => {
      // The page's own tag worker; a round is one message there and back, as the page reads.
      const worker = new Worker(URL.createObjectURL(new Blob([window.lagoon.tags.workerSource])));
      const once = f => new Promise(resolve => { worker.onmessage = () => resolve(); worker.postMessage({ id: 1, file: f }); });
      const timeFile = async f => {
        const ms = [];
        for (let i = 0; i < rounds; i++) { const t0 = performance.now(); await once(f); ms.push(performance.now() - t0); }
        return ms.sort((a, b) => a - b);
      };
      const out = [];
      for (const f of document.getElementById('bench-files').files) {
        const ms = await timeFile(f);
        out.push([f.name, ms[ms.length >> 1], ms[ms.length - 1]]);
      }
      worker.terminate();
      return out;
    }, ROUNDS);
    console.log(`\nin a Chromium worker, as Files\n${'file'.padEnd(32)} ${'median ms'.padStart(10)} ${'max ms'.padStart(8)}`);
    for (const [name, med, max] of rows) console.log(`${name.padEnd(32)} ${med.toFixed(2).padStart(10)} ${max.toFixed(2).padStart(8)}`);
  } finally {
    await browser.close();
    await player.stop();
  }
}
