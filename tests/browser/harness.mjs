// Browser-test harness: the built player binary on a free loopback port in a scratch folder,
// and Debian's Chromium driven by playwright-core.
//
//   const player = await startPlayer({ skins: { 'brick-03.jpg': bytes }, env: { MP3_SKINS_DIR: dir } });
//   const browser = await launchBrowser({ args: ['--autoplay-policy=no-user-gesture-required'] });
//   const page = await browser.newPage();
//   await page.goto(player.origin + '/?theme=nord');
//   ...
//   await browser.close(); await player.stop();
//
// or, inside a node:test test, `const { player, browser, page } = await openPlayer(t, options)`,
// which closes everything when the test ends.
//
// The binary is $LAGOON_BIN (CTest sets it), else build/dev/lagoon-07-dub. It runs in
// <scratch>/run, so its folders "skins" and "library" are <scratch>/run/skins and
// <scratch>/run/library and its "../skins" and "../library" lie inside the scratch folder too;
// MP3_SKINS_DIR and MP3_LIBRARY_DIR are cleared unless `env` sets them. The stub xdg-open of
// tests/stub, first on PATH, records each address the binary asks to open (`player.opened()`)
// instead of opening it.
// Chromium is `chromium` from PATH (or $CHROMIUM); every host name except 127.0.0.1 fails to
// resolve unless `hosts` maps it, so nothing leaves the machine.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { before, after } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const BIN = path.resolve(process.env.LAGOON_BIN || path.join(REPO, 'build/dev/lagoon-07-dub'));
// The mirror origin the binary was built with (the build's default unless told otherwise).
export const MIRROR_ORIGIN = process.env.LAGOON_MIRROR_ORIGIN || 'https://sonodecks.example';
export const CONTACT_EMAIL = process.env.LAGOON_CONTACT_EMAIL || 'hello@sonodecks.example';
// The folder that holds the stub xdg-open.
export const STUB_BIN = path.join(REPO, 'tests/stub');

export const CHROMIUM_FLAGS = [
  '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

function writeFiles(dir, files) {
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
}

// Starts the binary; resolves once it has printed its start message, i.e. once it listens.
// skins / library: { fileName: bytes } written to the binary's ./skins and ./library.
// env: extra environment. args: extra command-line arguments after --port.
export async function startPlayer({ skins, library, env = {}, args = [] } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lagoon-browser-'));
  const run = path.join(dir, 'run');
  const openedLog = path.join(dir, 'xdg-open.log');
  fs.mkdirSync(run);
  if (skins) writeFiles(path.join(run, 'skins'), skins);
  if (library) writeFiles(path.join(run, 'library'), library);
  const childEnv = { ...process.env, PATH: `${STUB_BIN}:${process.env.PATH}`, LAGOON_OPENED_LOG: openedLog };
  delete childEnv.MP3_SKINS_DIR;
  delete childEnv.MP3_LIBRARY_DIR;
  Object.assign(childEnv, env);

  const port = await freePort();
  const child = spawn(BIN, ['--port', String(port), ...args], { cwd: run, env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stderr.on('data', d => { err += d; });
  let address;
  try {
    address = await new Promise((resolve, reject) => {
      child.stdout.on('data', d => {
        out += d;
        const m = /playing at (http:\/\/\S+)/.exec(out);
        if (m) resolve(m[1]);
      });
      child.once('error', reject);
      child.once('exit', code => reject(new Error(`${BIN} exited with ${code} before listening: ${out}${err}`)));
    });
  } catch (e) {
    fs.rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  const exited = new Promise(resolve => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once('exit', resolve);
  });

  return {
    dir, run, port, address,
    origin: `http://127.0.0.1:${port}`,
    stdout: () => out,
    opened: () => (fs.existsSync(openedLog) ? fs.readFileSync(openedLog, 'utf8').split('\n').filter(Boolean) : []),
    async stop() {
      child.kill('SIGTERM');
      await exited;
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const d of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(d, name);
      try { fs.accessSync(p, fs.constants.X_OK); return p; } catch { /* next */ }
    }
  }
  throw new Error('chromium not found on PATH (apt-get install chromium)');
}

// hosts: { 'host.name': '127.0.0.1:PORT' } resolved by Chromium itself; args: extra flags.
export function launchBrowser({ args = [], hosts = {} } = {}) {
  const maps = Object.entries(hosts).map(([h, to]) => `MAP ${h} ${to}`);
  const rules = [...maps, 'MAP * ~NOTFOUND', 'EXCLUDE 127.0.0.1'].join(', ');
  return chromium.launch({
    executablePath: chromiumPath(),
    args: [...CHROMIUM_FLAGS, `--host-resolver-rules=${rules}`, ...args],
  });
}

// For node:test: player + browser + a fresh page (options.viewport), all closed after test t.
// options: those of startPlayer, plus browserArgs, hosts and viewport.
export async function openPlayer(t, { browserArgs, hosts, viewport = { width: 1280, height: 900 }, ...playerOptions } = {}) {
  const player = await startPlayer(playerOptions);
  let browser;
  try {
    browser = await launchBrowser({ args: browserArgs, hosts });
  } catch (e) {
    await player.stop();
    throw e;
  }
  t.after(async () => { await browser.close(); await player.stop(); });
  const page = await browser.newPage({ viewport });
  return { player, browser, page };
}

// For a test file whose tests share one player and one browser: both start before its first test
// and close after its last. Read them from the returned object once tests run:
//   const shared = sharePlayer();  ...  shared.browser.newContext(), shared.player.origin
export function sharePlayer() {
  const shared = { player: null, browser: null };
  before(async () => {
    shared.player = await startPlayer();
    shared.browser = await launchBrowser();
  });
  after(async () => {
    await shared.browser?.close();
    await shared.player?.stop();
  });
  return shared;
}
