// Shared pieces of the audio tests: MP3 fixtures made at test time, a page opened on the
// real binary (with the HTTPS mirror stand-in mapped in), and small probes of page state.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openPlayer } from './harness.mjs';
import { startMirror, MIRROR_ORIGIN } from './mirror.mjs';

export { MIRROR_ORIGIN };

// The playlist's file names, entry 1 first.
export const FILES = [
  'island-morning-kaya-roots.mp3', 'dub-plate-special-king-echo.mp3', 'palm-tree-radio-the-skylarks.mp3',
  'slow-tide-marley-avenue.mp3', 'golden-dub-zion-sound.mp3', 'beach-shack-blues-coral-reef-band.mp3',
];

export const AUTOPLAY = '--autoplay-policy=no-user-gesture-required';

const fixtures = fs.mkdtempSync(path.join(os.tmpdir(), 'lagoon-audio-'));
process.on('exit', () => fs.rmSync(fixtures, { recursive: true, force: true }));
const made = new Map();

// A mono sine tone of the given length as MP3 bytes: a 16-bit WAV written here, encoded by lame.
export function tone(seconds, hz = 440) {
  const key = `${seconds}-${hz}`;
  if (made.has(key)) return made.get(key);
  const rate = 22050, n = Math.round(seconds * rate);
  const wav = Buffer.alloc(44 + 2 * n);
  wav.write('RIFF', 0); wav.writeUInt32LE(36 + 2 * n, 4); wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16); wav.writeUInt16LE(1, 20); wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24); wav.writeUInt32LE(2 * rate, 28); wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34); wav.write('data', 36); wav.writeUInt32LE(2 * n, 40);
  for (let i = 0; i < n; i++) wav.writeInt16LE(Math.round(12000 * Math.sin(2 * Math.PI * hz * i / rate)), 44 + 2 * i);
  const base = path.join(fixtures, key);
  fs.writeFileSync(base + '.wav', wav);
  execFileSync('lame', ['--quiet', '-b', '32', base + '.wav', base + '.mp3']);
  const mp3 = fs.readFileSync(base + '.mp3');
  made.set(key, mp3);
  return mp3;
}

// Bytes named .mp3 that no decoder accepts.
export const BROKEN = Buffer.from('this is not an mp3 file\n'.repeat(64));

// Writes bytes to a file in the fixtures folder (for the file input) and returns its path.
export function fixtureFile(name, bytes) {
  const p = path.join(fixtures, name);
  fs.writeFileSync(p, bytes);
  return p;
}

// Starts the binary with `library` in its ./library, the mirror with `mirror` in its
// /library/, and a browser (with the autoplay flag unless autoplay is false); runs each init
// script; opens the page at path + query unless open is false. Everything closes after test t.
export async function openAudio(t, { library = {}, mirror = {}, query = '', autoplay = true,
  init = [], open = true } = {}) {
  const mirrorDir = fs.mkdtempSync(path.join(fixtures, 'mirror-'));
  for (const [name, bytes] of Object.entries(mirror)) fs.writeFileSync(path.join(mirrorDir, name), bytes);
  const mirrorServer = await startMirror({ libraryDir: mirrorDir, dir: mirrorDir });
  t.after(() => mirrorServer.close());
  const { player, browser, page } = await openPlayer(t, {
    library,
    hosts: mirrorServer.hosts,
    browserArgs: [...mirrorServer.browserArgs, ...(autoplay ? [AUTOPLAY] : [])],
  });
  for (const script of init) await page.addInitScript(script);
  page.on('pageerror', e => { console.error('page error:', e.message); });
  if (open) await page.goto(player.origin + '/' + query);
  return { player, browser, page, mirror: mirrorServer };
}

// Records every AudioNode.connect as { from, to, output, input } in window.__links.
export function recordConnections() {
  window.__links = [];
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (to, output = 0, input = 0) {
    window.__links.push({ from: this, to, output, input });
    return connect.apply(this, arguments);
  };
}

// Every action handler the page gives the Media Session, in window.__actions, and every
// position state it sets, in window.__positions.
export function recordActions() {
  window.__actions = {};
  const set = MediaSession.prototype.setActionHandler;
  MediaSession.prototype.setActionHandler = function (action, handler) {
    window.__actions[action] = handler;
    return set.call(this, action, handler);
  };
  window.__positions = [];
  const position = MediaSession.prototype.setPositionState;
  MediaSession.prototype.setPositionState = function (state) {
    window.__positions.push(state || null);
    return position.call(this, state);
  };
}

// The page's own state, read in the page.
export const state = page => page.evaluate(() => ({
  playing, button: document.getElementById('play').textContent, paused: audio.paused,
  src: audio.src, time: audio.currentTime, loop: audio.loop, rate: audio.playbackRate,
  fb: audio.dataset.fb || null, current: [...document.querySelectorAll('.playlist li')].findIndex(li => li.classList.contains('on')) + 1,
  now: document.getElementById('track').textContent,
}));

// The loudest of the analyser's frequency bins right now (0 to 255).
export const level = page => page.evaluate(() => {
  const a = new Uint8Array(analyser.frequencyBinCount);
  analyser.getByteFrequencyData(a);
  return Math.max(...a);
});

// Resolves once the track has sounded: its time has advanced past `after` and the analyser
// has shown a non-zero level.
export async function heard(page, after = 0) {
  await page.waitForFunction(from => audio.currentTime > from + 0.2, after);
  await page.waitForFunction(() => {
    const a = new Uint8Array(analyser.frequencyBinCount);
    analyser.getByteFrequencyData(a);
    return a.some(v => v > 0);
  });
}

export const localSrc = (player, i) => player.origin + '/library/' + FILES[i - 1];
export const mirrorSrc = i => MIRROR_ORIGIN + '/library/' + FILES[i - 1];
