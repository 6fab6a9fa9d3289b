// Sound made at test time, one way for every test and bench: a mono sine tone as a 16-bit WAV,
// the same tone encoded by lame as MP3, and long tracks made of one short encoding repeated.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// The bytes of a WAV file: `seconds` of a sine at hz, 16-bit mono at rate, peak amplitude of
// 32767.
export function wavBytes(seconds, hz = 440, { rate = 22050, amplitude = 12000 } = {}) {
  const n = Math.round(seconds * rate);
  const wav = Buffer.alloc(44 + 2 * n);
  wav.write('RIFF', 0); wav.writeUInt32LE(36 + 2 * n, 4); wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16); wav.writeUInt16LE(1, 20); wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24); wav.writeUInt32LE(2 * rate, 28); wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34); wav.write('data', 36); wav.writeUInt32LE(2 * n, 40);
  for (let i = 0; i < n; i++) wav.writeInt16LE(Math.round(amplitude * Math.sin(2 * Math.PI * hz * i / rate)), 44 + 2 * i);
  return wav;
}

// Writes the WAV to file and returns file.
export function writeWav(file, seconds, hz, options) {
  fs.writeFileSync(file, wavBytes(seconds, hz, options));
  return file;
}

// The tone as MP3 bytes (lame, 32 kbps unless told; lameArgs go before the file names).
export function mp3Bytes(seconds, hz = 440, { amplitude, rate, lameArgs = ['-b', '32'] } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lagoon-tone-'));
  try {
    const wav = writeWav(path.join(dir, 'tone.wav'), seconds, hz, { amplitude, rate });
    execFileSync('lame', ['--quiet', ...lameArgs, wav, path.join(dir, 'tone.mp3')]);
    return fs.readFileSync(path.join(dir, 'tone.mp3'));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// A long constant-bit-rate MP3 made fast: `seconds` of the tone encoded once without a bit
// reservoir or an info frame, its frames repeated `times`; the browser reads the length from
// the bit rate. Each piece keeps the encoder's padding, some 50 ms.
export function longMp3(seconds, times, hz, { kbps = 64, rate = 22050 } = {}) {
  const piece = mp3Bytes(seconds, hz, { rate, lameArgs: ['-b', String(kbps), '--cbr', '--nores', '-t'] });
  return Buffer.concat(Array(times).fill(piece));
}
