// Browser-test harness: the built player binary on a loopback port in a scratch folder, and
// Debian's Chromium or Firefox ESR driven by puppeteer-core, one driver for both.
//
//   const player = await startPlayer({ skins: { 'brick-03.jpg': bytes }, env: { MP3_SKINS_DIR: dir } });
//   const browser = await launchBrowser({ args: [AUTOPLAY] });
//   const page = await browser.newPage();
//   await page.goto(player.origin + '/?theme=nord');
//   ...
//   await browser.close(); await player.stop();
//
// or, inside a node:test test, `const { player, browser, page } = await openPlayer(t, options)`,
// which closes everything when the test ends.
//
// The browser is $LAGOON_BROWSER, `chromium` (the default) or `firefox`; CTest runs every test
// file once with each. The pages and contexts handed out here speak one small API over
// puppeteer's (see Page below), so a test reads the same in both browsers. What differs between
// the two browsers is said in this file alone: how a host name is mapped, how media may start
// without a gesture, how a certificate is accepted (see FIREFOX_FLAGS and hostMapping).
//
// The binary is $LAGOON_BIN (CTest sets it), else build/dev/lagoon-07-dub. It runs in
// <scratch>/run, so its folders "skins" and "library" are <scratch>/run/skins and
// <scratch>/run/library and its "../skins" and "../library" lie inside the scratch folder too;
// MP3_SKINS_DIR and MP3_LIBRARY_DIR are cleared unless `env` sets them. The stub xdg-open of
// tests/stub, first on PATH, records each address the binary asks to open (`player.opened()`)
// instead of opening it. Every host name except 127.0.0.1 fails to resolve unless `hosts` maps
// it, so nothing leaves the machine.
// The binary and the browser each run in a process group of their own; whatever of them is
// still running when node exits is killed with its group.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { before, after } from 'node:test';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const BIN = path.resolve(process.env.LAGOON_BIN || path.join(REPO, 'build/dev/lagoon-07-dub'));
// The mirror origin the binary was built with (the build's default unless told otherwise).
export const MIRROR_ORIGIN = process.env.LAGOON_MIRROR_ORIGIN || 'https://sonodecks.example';
export const CONTACT_EMAIL = process.env.LAGOON_CONTACT_EMAIL || 'hello@sonodecks.example';
// The folder that holds the stub xdg-open.
export const STUB_BIN = path.join(REPO, 'tests/stub');

// Which browser this run drives.
export const BROWSER = process.env.LAGOON_BROWSER || 'chromium';
if (!['chromium', 'firefox'].includes(BROWSER)) throw new Error(`LAGOON_BROWSER is ${BROWSER}: chromium or firefox`);
export const FIREFOX = BROWSER === 'firefox';

// Media may start without a user gesture (pass it in `args` where a test is not about autoplay).
export const AUTOPLAY = '--autoplay-policy=no-user-gesture-required';

export const CHROMIUM_FLAGS = [
  '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-sandbox',
];

// Firefox's own settings for every run.
// Scrollbars overlay the page and take no room from it, as in headless Chromium.
const FIREFOX_PREFS = { 'ui.useOverlayScrollbars': 1, 'widget.gtk.overlay-scrollbars.enabled': true };

// The Chromium flags a test may pass, and what stands for each in Firefox.
const FIREFOX_FLAGS = {
  [AUTOPLAY]: { prefs: { 'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0 } },
  '--ignore-certificate-errors': { acceptInsecureCerts: true },
};

const sleep = ms => new Promise(r => setTimeout(r, ms));

// ---- process groups ------------------------------------------------------------------------

const groups = new Set();
// Kills a process group that node started; a group already gone is no error.
function killGroup(pid, signal = 'SIGKILL') {
  try { process.kill(-pid, signal); } catch { /* gone */ }
}
process.on('exit', () => { for (const pid of groups) killGroup(pid); });
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => { for (const pid of groups) killGroup(pid); process.exit(128 + os.constants.signals[signal]); });
}

// ---- the binary ----------------------------------------------------------------------------

// A port nothing listens on right now. Someone else may take it before the binary binds it:
// startPlayer then tries again with another.
export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

// How the binary says that it could not bind its port (it then exits with status 1), and that
// another player holds it (it then opens that one and exits 0): either way the port was taken.
export const BIND_FAILURE = /^(bind: |port \d+ is in use; try --port$)/m;
export const ANOTHER_PLAYER = /^lagoon-07-dub is already playing on port \d+/m;

function writeFiles(dir, files) {
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
}

// Starts `bin` with `--port N` in front of args on a free port, in its own process group;
// resolves once it has printed its start message, i.e. once it listens, to
// { child, port, address, stdout(), stderr(), exited }. When the binary exits at once with its
// bind failure, another port is tried (up to 20 times). For tests and bench alike; with
// echoErrors, what the binary writes to stderr goes to this process's stderr too.
// pickPort chooses each port to try (freePort unless a test says otherwise).
export async function spawnOnFreePort(bin, args, { cwd, env, echoErrors = false, pickPort = freePort } = {}) {
  for (let attempt = 1; ; attempt++) {
    const port = await pickPort();
    const child = spawn(bin, ['--port', String(port), ...args], { cwd, env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    if (child.pid) groups.add(child.pid);
    let out = '';
    let err = '';
    child.stderr.on('data', d => { err += d; if (echoErrors) process.stderr.write(d); });
    const exited = new Promise(resolve => child.once('exit', (code, signal) => {
      groups.delete(child.pid);
      resolve({ code, signal });
    }));
    try {
      const address = await new Promise((resolve, reject) => {
        child.stdout.on('data', d => {
          out += d;
          const m = /playing at (http:\/\/\S+)/.exec(out);
          if (m) resolve(m[1]);
        });
        child.once('error', reject);
        exited.then(({ code }) => reject(Object.assign(new Error(`${bin} exited with ${code} before listening: ${out}${err}`), { code })));
      });
      return { child, port, address, exited, attempts: attempt, stdout: () => out, stderr: () => err };
    } catch (e) {
      killGroup(child.pid);
      // stderr closes after exit: the bind failure is in it by then.
      await new Promise(r => (child.stderr.closed ? r() : child.stderr.once('close', r)));
      if (attempt < 20 && ((e.code === 1 && BIND_FAILURE.test(err)) || (e.code === 0 && ANOTHER_PLAYER.test(out)))) continue;
      if (e.code !== undefined) e.message = `${bin} exited with ${e.code} before listening: ${out}${err}`;
      throw e;
    }
  }
}

// Ends a process group started here: SIGTERM to the group, SIGKILL after 5 s.
export async function stopGroup(child, exited) {
  if (child.exitCode === null && child.signalCode === null) {
    killGroup(child.pid, 'SIGTERM');
    const timer = setTimeout(() => killGroup(child.pid), 5000);
    await exited;
    clearTimeout(timer);
  }
  killGroup(child.pid);
  groups.delete(child.pid);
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

  let started;
  try {
    started = await spawnOnFreePort(BIN, args, { cwd: run, env: childEnv });
  } catch (e) {
    fs.rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  const { child, port, address, exited, stdout } = started;
  return {
    dir, run, port, address,
    origin: `http://127.0.0.1:${port}`,
    pid: child.pid,
    stdout,
    opened: () => (fs.existsSync(openedLog) ? fs.readFileSync(openedLog, 'utf8').split('\n').filter(Boolean) : []),
    async stop() {
      await stopGroup(child, exited);
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// ---- the browser ---------------------------------------------------------------------------

function onPath(names, env) {
  if (process.env[env]) return process.env[env];
  for (const d of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const p = path.join(d, name);
      try { fs.accessSync(p, fs.constants.X_OK); return p; } catch { /* next */ }
    }
  }
  throw new Error(`${names[0]} not found on PATH (apt-get install ${names[0]})`);
}
export const chromiumPath = () => onPath(['chromium', 'chromium-browser'], 'CHROMIUM');
export const firefoxPath = () => onPath(['firefox-esr', 'firefox'], 'FIREFOX');

// Firefox has no host-resolver rules: it sends every request for another host through a proxy
// on 127.0.0.1 that tunnels the mapped host:port pairs and refuses everything else, which the
// page sees as a name that does not resolve. 127.0.0.1 itself is never proxied.
async function hostMapping(hosts) {
  const server = http.createServer((req, res) => { res.writeHead(502); res.end(); });
  const sockets = new Set();
  server.on('connection', s => { sockets.add(s); s.once('close', () => sockets.delete(s)); });
  server.on('connect', (req, client, head) => {
    const to = hosts[req.url];
    if (!to) { client.end('HTTP/1.1 502 Bad Gateway\r\n\r\n'); return; }
    const [host, port] = to.split(':');
    const upstream = net.connect(Number(port), host, () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    sockets.add(upstream);
    upstream.once('close', () => sockets.delete(upstream));
    upstream.on('error', () => client.destroy());
    client.on('error', () => upstream.destroy());
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    prefs: {
      'network.proxy.type': 1,
      'network.proxy.http': '127.0.0.1', 'network.proxy.http_port': port,
      'network.proxy.ssl': '127.0.0.1', 'network.proxy.ssl_port': port,
      'network.proxy.no_proxies_on': '', 'network.proxy.allow_hijacking_localhost': false,
      'network.dns.disablePrefetch': true, 'network.prefetch-next': false,
    },
    close() {
      for (const s of sockets) s.destroy();
      return new Promise(resolve => server.close(resolve));
    },
  };
}

// A home folder of the run's own for the browsers, so that nothing they write (certificate
// stores, font caches, sound settings) lands outside the system's temporary folder.
let scratchHome;
function browserHome() {
  if (!scratchHome) {
    scratchHome = fs.mkdtempSync(path.join(os.tmpdir(), 'lagoon-home-'));
    process.on('exit', () => fs.rmSync(scratchHome, { recursive: true, force: true }));
  }
  return scratchHome;
}

// Headless Chromium plays into a sound output of its own. Firefox needs a sound server, or no
// audio context ever leaves "suspended" on a machine without sound hardware: a PulseAudio of
// this node process's own with a null sink, started with the first Firefox and ended at exit.
let soundServer;
async function pulseServer() {
  if (soundServer) return soundServer;
  const dir = fs.mkdtempSync(path.join(browserHome(), 'pulse-'));
  const socket = path.join(dir, 'native');
  const child = spawn(onPath(['pulseaudio'], 'PULSEAUDIO'), ['-n', '--daemonize=no', '--exit-idle-time=-1',
    '--use-pid-file=no', '--disable-shm=yes', '--log-target=stderr',
    '--load=module-null-sink sink_name=lagoon', `--load=module-native-protocol-unix auth-anonymous=1 socket=${socket}`],
  { env: { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: dir }, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  groups.add(child.pid);
  let err = '';
  child.stderr.on('data', d => { err += d; });
  const exited = new Promise(resolve => child.once('exit', resolve));
  const deadline = Date.now() + 10_000;
  while (!fs.existsSync(socket)) {
    if (child.exitCode !== null || Date.now() > deadline) throw new Error(`pulseaudio did not start: ${err}`);
    await Promise.race([sleep(20), exited]);
  }
  child.stderr.destroy();
  // It lives as long as this node process, whose exit ends it.
  child.unref();
  soundServer = `unix:${socket}`;
  return soundServer;
}

// hosts: { 'host.name:443': '127.0.0.1:PORT' } resolved by the browser itself; args: extra
// Chromium flags (for Firefox, each must have its stand-in in FIREFOX_FLAGS).
export async function launchBrowser({ args = [], hosts = {} } = {}) {
  const home = browserHome();
  const env = { ...process.env, HOME: home, XDG_CACHE_HOME: path.join(home, '.cache'), XDG_CONFIG_HOME: path.join(home, '.config') };
  const common = { headless: true, defaultViewport: { width: 1280, height: 720 }, protocolTimeout: 120_000, env };
  let raw, mapping;
  if (FIREFOX) {
    const prefs = { 'browser.shell.checkDefaultBrowser': false, 'datareporting.policy.dataSubmissionEnabled': false, ...FIREFOX_PREFS };
    let acceptInsecureCerts = false;
    for (const a of args) {
      const stand = FIREFOX_FLAGS[a];
      if (!stand) throw new Error(`no Firefox stand-in for the Chromium flag ${a}`);
      Object.assign(prefs, stand.prefs);
      acceptInsecureCerts ||= !!stand.acceptInsecureCerts;
    }
    env.PULSE_SERVER = await pulseServer();
    mapping = await hostMapping(hosts);
    Object.assign(prefs, mapping.prefs);
    try {
      raw = await puppeteer.launch({ ...common, browser: 'firefox', executablePath: firefoxPath(), extraPrefsFirefox: prefs, acceptInsecureCerts });
    } catch (e) {
      await mapping.close();
      throw e;
    }
  } else {
    const maps = Object.entries(hosts).map(([h, to]) => `MAP ${h} ${to}`);
    const rules = [...maps, 'MAP * ~NOTFOUND', 'EXCLUDE 127.0.0.1'].join(', ');
    raw = await puppeteer.launch({
      ...common, browser: 'chrome', executablePath: chromiumPath(),
      args: [...CHROMIUM_FLAGS, `--host-resolver-rules=${rules}`, ...args],
    });
  }
  const pid = raw.process()?.pid;
  if (pid) groups.add(pid);
  return new Browser(raw, async () => {
    await mapping?.close();
    if (pid) { killGroup(pid); groups.delete(pid); }
  });
}

// A browser: contexts with their own storage and cache, each with its pages.
class Browser {
  constructor(raw, cleanup) { this.raw = raw; this.cleanup = cleanup; this.name = BROWSER; }

  // options: { viewport }.
  async newContext(options = {}) {
    return new Context(this, await this.raw.createBrowserContext(), options);
  }

  // A page in a context of its own, which closes with the page.
  async newPage(options = {}) {
    const context = await this.newContext(options);
    const page = await context.newPage();
    page.ownsContext = true;
    return page;
  }

  async close() {
    try { await Promise.race([this.raw.close(), sleep(10_000)]); } catch { /* killed below */ }
    await this.cleanup();
  }

  // Chromium's timeline trace of a page (bench only).
  startTracing(page, options) { this.tracing = page; return page.raw.tracing.start(options); }
  async stopTracing() { return Buffer.from(await this.tracing.raw.tracing.stop()); }
}

class Context {
  constructor(browser, raw, { viewport } = {}) {
    this.browser = browser; this.raw = raw; this.viewport = viewport; this.scripts = [];
  }

  async newPage() {
    const raw = await this.raw.newPage();
    if (this.viewport) await raw.setViewport(this.viewport);
    const page = new Page(raw, this);
    for (const s of this.scripts) await page.addInitScript(s);
    return page;
  }

  // Runs before the page's own scripts in every page opened after this call.
  addInitScript(script) { this.scripts.push(script); }

  // A Chromium DevTools session on the page (Chromium only).
  newCDPSession(page) { return page.raw.createCDPSession(); }

  async close() { await this.raw.close().catch(() => {}); }
}

// A selector string, with two forms of the driver it replaces kept working:
// `sel:text-is("x")` (elements of sel whose trimmed text is x) and role/name pairs.
async function resolveAll(page, selector) {
  const m = /^(.*):text-is\("(.*)"\)$/.exec(selector);
  if (!m) return page.raw.$$(selector);
  const all = await page.raw.$$(m[1]);
  const out = [];
  for (const h of all) if (await h.evaluate((e, t) => e.textContent.trim() === t, m[2])) out.push(h);
  return out;
}

// Waits until the selector finds an element (visible unless state says otherwise).
async function waitFor(page, selector, { timeout = 30_000, state = 'visible' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const all = await resolveAll(page, selector);
    for (const h of all) {
      if (state !== 'visible' || await h.evaluate(visible)) return h;
    }
    if (Date.now() > deadline) throw new Error(`waiting for ${selector}: timed out after ${timeout} ms`);
    await sleep(50);
  }
}

// What the user can see: a box of some size and not hidden.
function visible(e) {
  const r = e.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden';
}

// Sets an input's value as typing would end: the value, then input and change events.
function setValue(e, v) {
  if (e.isContentEditable) e.textContent = v;
  else e.value = v;
  e.dispatchEvent(new Event('input', { bubbles: true }));
  e.dispatchEvent(new Event('change', { bubbles: true }));
}

// The elements a selector finds, taken one at a time (nth, first) or all together.
class Locator {
  constructor(page, selector, index = null, pick = null) {
    this.page = page; this.selector = selector; this.index = index; this.pick = pick;
  }

  nth(i) { return new Locator(this.page, this.selector, i, this.pick); }
  first() { return this.nth(0); }
  last() { return this.nth(-1); }

  async handles() {
    let all = await resolveAll(this.page, this.selector);
    if (this.pick) {
      const kept = [];
      for (const h of all) if (await h.evaluate(this.pick.fn, this.pick.arg)) kept.push(h);
      all = kept;
    }
    return all;
  }

  // The element, waited for (visible) up to 30 s.
  async handle({ state = 'visible' } = {}) {
    const deadline = Date.now() + 30_000;
    for (;;) {
      const all = await this.handles();
      const h = this.index === null ? all[0] : all.at(this.index);
      if (h && (state !== 'visible' || await h.evaluate(visible))) return h;
      if (Date.now() > deadline) throw new Error(`locator ${this.selector}[${this.index ?? 0}]: not found in 30 s`);
      await sleep(50);
    }
  }

  async count() { return (await this.handles()).length; }
  async allTextContents() { return Promise.all((await this.handles()).map(h => h.evaluate(e => e.textContent))); }
  async scrollIntoViewIfNeeded() { await (await this.handle()).scrollIntoView(); }
  async all() { return (await this.handles()).map((_, i) => this.nth(i)); }
  async click(options) { await this.page.clickFound(() => this.handle(), options); }
  async fill(value) { await (await this.handle()).evaluate(setValue, String(value)); }
  async focus() { await (await this.handle()).focus(); }
  async hover() { await (await this.handle()).hover(); }
  async boundingBox() { return (await this.handle()).boundingBox(); }
  async getAttribute(name) { return (await this.handle({ state: 'attached' })).evaluate((e, n) => e.getAttribute(n), name); }
  async textContent() { return (await this.handle({ state: 'attached' })).evaluate(e => e.textContent); }
  async inputValue() { return (await this.handle({ state: 'attached' })).evaluate(e => e.value); }
  async isVisible() {
    const all = await this.handles();
    const h = this.index === null ? all[0] : all.at(this.index);
    return !!h && h.evaluate(visible);
  }
  async evaluate(fn, arg) { return (await this.handle({ state: 'attached' })).evaluate(fn, arg); }
  async press(key) { await this.focus(); await this.page.keyboard.press(key); }
  // The element's role and accessible name as one line, '- role "name"'. Chromium's own
  // accessibility tree names it; Firefox's driver has none, so there the name is the label's or
  // the element's text without what is hidden from assistive technology.
  async ariaSnapshot() {
    const h = await this.handle({ state: 'attached' });
    if (!FIREFOX) {
      const node = await this.page.raw.accessibility.snapshot({ root: h, interestingOnly: false });
      return `- ${node?.role} "${node?.name ?? ''}"`;
    }
    return h.evaluate(el => {
      const shown = c => c.nodeType === 1 && c !== el && c.getAttribute('aria-hidden') !== 'true' && getComputedStyle(c).display !== 'none';
      // A block inside the name is set apart by spaces, as the accessible name computation does.
      const text = n => [...n.childNodes].map(c => (c.nodeType === 3 ? c.textContent
        : !shown(c) ? '' : getComputedStyle(c).display.startsWith('inline') ? text(c) : ` ${text(c)} `)).join('');
      const role = el.getAttribute('role') || (el.type === 'range' ? 'slider' : { BUTTON: 'button', SELECT: 'combobox', A: 'link' }[el.tagName] || 'generic');
      const name = el.getAttribute('aria-label') || (el.labels?.length ? text(el.labels[0]) : text(el));
      return `- ${role} "${name.replace(/\s+/g, ' ').trim()}"`;
    });
  }
}

// Keys by name ("Space", "Enter", "a") or as "Shift+ArrowRight": modifiers held around the
// last key. Space is sent as the key " ", the name both protocols know it by.
const keyName = k => (k === 'Space' ? ' ' : k);
class Keyboard {
  constructor(raw) { this.raw = raw; }
  async press(combo) {
    const keys = combo.split('+').map(k => keyName(k === '' ? '+' : k));
    const last = keys.pop();
    for (const k of keys) await this.raw.down(k);
    await this.raw.press(last);
    for (const k of keys.reverse()) await this.raw.up(k);
  }
  down(key) { return this.raw.down(keyName(key)); }
  up(key) { return this.raw.up(keyName(key)); }
  type(text) { return this.raw.type(text); }
  insertText(text) { return this.raw.sendCharacter(text); }
}

class Mouse {
  constructor(raw) { this.raw = raw; }
  move(x, y, options) { return this.raw.move(x, y, options); }
  down(options) { return this.raw.down(options); }
  up(options) { return this.raw.up(options); }
  click(x, y, options) { return this.raw.click(x, y, options); }
  wheel(deltaX, deltaY) { return this.raw.wheel({ deltaX, deltaY }); }
}

// A page. The methods the tests use, with the argument orders they use:
//   evaluate(fn, arg), waitForFunction(fn, arg, { timeout }), click/fill/focus/hover/
//   selectOption/setInputFiles/textContent/getAttribute/inputValue/isVisible(selector, ...),
//   locator(selector).nth(i), getByRole(role, { name }), keyboard, mouse, route(glob, handler),
//   addInitScript, screenshot, setViewportSize, waitForURL, on(event, handler).
// `raw` is puppeteer's own page, for whatever else a test needs.
export class Page {
  constructor(raw, context) {
    this.raw = raw;
    this._context = context;
    this.keyboard = new Keyboard(raw.keyboard);
    this.mouse = new Mouse(raw.mouse);
    this.routes = [];
    // Every error thrown on the page and not caught there, by its message.
    this.errors = [];
    raw.on('pageerror', e => this.errors.push(e.message));
  }

  context() { return this._context; }
  url() { return this.raw.url(); }
  title() { return this.raw.title(); }
  on(event, handler) { this.raw.on(event, handler); return this; }
  off(event, handler) { this.raw.off(event, handler); return this; }
  once(event, handler) { this.raw.once(event, handler); return this; }

  goto(url, options) { return this.raw.goto(url, options); }
  reload(options) { return this.raw.reload(options); }
  // Back one history entry, once the document's address has changed and that document has
  // loaded (a page from the back-forward cache fires no load, so no navigation event is waited
  // for). The document is asked for its address: in Firefox the driver's url() misses a step
  // back from a page that replaced its own address.
  async goBack({ timeout = 30_000 } = {}) {
    const loaded = () => this.raw.evaluate(() => document.readyState === 'complete' && location.href).catch(() => false);
    const from = await loaded();
    await this.raw.evaluate(() => { setTimeout(() => history.back(), 0); });
    const deadline = Date.now() + timeout;
    for (let at = from; !at || at === from; at = await loaded()) {
      if (Date.now() > deadline) throw new Error(`going back: still at ${from}, or the page never finished loading`);
      await sleep(20);
    }
  }
  async close() {
    if (this.ownsContext) await this._context.close();
    else await this.raw.close();
  }

  evaluate(fn, arg) { return arguments.length > 1 ? this.raw.evaluate(fn, arg) : this.raw.evaluate(fn); }
  evaluateHandle(fn, arg) { return this.raw.evaluateHandle(fn, arg); }
  $$eval(selector, fn, arg) { return this.raw.$$eval(selector, fn, arg); }
  $eval(selector, fn, arg) { return this.raw.$eval(selector, fn, arg); }
  $(selector) { return this.raw.$(selector); }
  $$(selector) { return this.raw.$$(selector); }

  // fn(arg) is truthy; polled every animation frame, 30 s at most unless options.timeout.
  waitForFunction(fn, arg, { timeout = 30_000, polling = 'raf' } = {}) {
    return this.raw.waitForFunction(fn, { timeout, polling }, arg);
  }

  waitForTimeout(ms) { return sleep(ms); }

  async waitForSelector(selector, options) { return waitFor(this, selector, options); }

  // predicate(URL) holds for the page's address, or it equals the given string.
  async waitForURL(want, { timeout = 30_000 } = {}) {
    const deadline = Date.now() + timeout;
    const ok = () => (typeof want === 'function' ? want(new URL(this.raw.url())) : this.raw.url() === String(want));
    while (!ok()) {
      if (Date.now() > deadline) throw new Error(`waiting for the address: still ${this.raw.url()}`);
      await sleep(20);
    }
  }

  locator(selector) { return new Locator(this, selector); }

  // Elements of the role whose accessible name is name (text or aria-label).
  getByRole(role, { name } = {}) {
    const tags = { button: 'button,[role=button],input[type=button],input[type=submit]', link: 'a[href],[role=link]',
      checkbox: 'input[type=checkbox],[role=checkbox]', slider: 'input[type=range],[role=slider]' };
    return new Locator(this, tags[role] || `[role=${role}]`, null, {
      fn: (e, n) => n === undefined || (e.getAttribute('aria-label') || e.textContent || e.value || '').trim() === n,
      arg: name,
    });
  }

  // A click in the middle of the element, as a user's: scrolled into view where it is not,
  // the pointer moved there.
  async clickHandle(h, { button = 'left', clickCount = 1, delay } = {}) {
    await h.click({ button, count: clickCount, delay });
  }
  // Brings an element into view inside every scroller it sits in (Firefox's driver scrolls only
  // the window); says whether anything moved. A list that draws only its rows in view may then
  // draw the row anew, so the caller looks it up again after two frames.
  async intoView(h) {
    const moved = await h.evaluate(e => {
      const was = e.getBoundingClientRect();
      e.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      const now = e.getBoundingClientRect();
      return was.top !== now.top || was.left !== now.left;
    });
    if (moved) await this.raw.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
    return moved;
  }
  async click(selector, options) { await this.clickFound(() => waitFor(this, selector), options); }
  // Clicks what find() resolves to; an element drawn anew meanwhile (a row of a list that redraws
  // as tags arrive) is looked up again and clicked, for up to 5 s.
  async clickFound(find, options) {
    const deadline = Date.now() + 5000;
    for (;;) {
      try {
        let h = await find();
        if (await this.intoView(h)) h = await find();
        return await this.clickHandle(h, options);
      } catch (e) {
        if (Date.now() > deadline || !/detached|not clickable|not an Element/i.test(e.message)) throw e;
        await sleep(50);
      }
    }
  }
  async dblclick(selector) { await this.click(selector, { clickCount: 2 }); }
  async hover(selector) { const h = await waitFor(this, selector); await h.hover(); }
  async focus(selector) { const h = await waitFor(this, selector, { state: 'attached' }); await h.focus(); }
  async fill(selector, value) { await this.locator(selector).fill(value); }
  // Keys typed one by one into the element, as a user types (delay: ms between keys).
  async type(selector, text, { delay } = {}) { const h = await waitFor(this, selector); await h.focus(); await this.raw.keyboard.type(text, { delay }); }
  async press(selector, key) { await this.focus(selector); await this.keyboard.press(key); }
  async selectOption(selector, value) {
    await waitFor(this, selector, { state: 'attached' });
    return this.raw.select(selector, ...[].concat(value));
  }
  async textContent(selector) { return this.locator(selector).textContent(); }
  async getAttribute(selector, name) { return this.locator(selector).getAttribute(name); }
  async inputValue(selector) { return this.locator(selector).inputValue(); }
  async isVisible(selector) { return this.locator(selector).isVisible(); }

  // paths: one file or folder path, or an array of them (an empty one clears the input).
  async setInputFiles(selector, paths) {
    const h = await waitFor(this, selector, { state: 'attached' });
    const list = [].concat(paths).map(p => path.resolve(p));
    await h.uploadFile(...list);
  }

  setViewportSize(size) { return this.raw.setViewport(size); }
  viewportSize() { return this.raw.viewport(); }

  // A script that runs before the page's own in every document the page loads.
  addInitScript(script) {
    return typeof script === 'function' ? this.raw.evaluateOnNewDocument(script) : this.raw.evaluateOnNewDocument(script);
  }
  addStyleTag(options) { return this.raw.addStyleTag(options); }
  addScriptTag(options) { return this.raw.addScriptTag(options); }

  // options: those of puppeteer's, plus animations: 'disabled' (finite animations and
  // transitions run to their end, endless ones stop, before the picture is taken).
  async screenshot({ animations, caret, ...options } = {}) {
    if (animations === 'disabled') {
      await this.raw.evaluate(() => {
        for (const a of document.getAnimations()) {
          const timing = a.effect?.getComputedTiming();
          if (timing && timing.endTime !== Infinity) a.finish();
          else a.cancel();
        }
      });
    }
    return Buffer.from(await this.raw.screenshot(options));
  }

  // handler(route) for every request whose address matches glob (** any characters, * any
  // but /); route.continue(), route.abort() or route.fulfill({ status, headers, body }).
  async route(glob, handler) {
    const re = new RegExp('^' + glob.split(/(\*\*|\*)/).map(p => (p === '**' ? '.*' : p === '*' ? '[^/]*' : p.replace(/[.?+^$()[\]{}|\\]/g, '\\$&'))).join('') + '$');
    if (!this.routes.length) {
      await this.raw.setRequestInterception(true);
      this.raw.on('request', request => {
        if (request.isInterceptResolutionHandled()) return;
        const r = this.routes.find(x => x.re.test(request.url()));
        if (!r) { request.continue(); return; }
        Promise.resolve(r.handler({
          request: () => request,
          continue: () => request.continue(),
          abort: () => request.abort(),
          fulfill: ({ status = 200, headers = {}, contentType, body } = {}) => request.respond({ status, headers, contentType, body }),
        })).catch(() => {});
      });
    }
    this.routes.push({ re, handler });
  }
}

// ---- for node:test --------------------------------------------------------------------------

// Whether an AudioParam's value reads back its automation as it runs: Chromium's does, Firefox's
// keeps the value last set directly, so a test there measures the sound instead.
export const PARAM_VALUE_FOLLOWS_AUTOMATION = !FIREFOX;

// The options of a node:test case that Firefox fails for a known reason, said where the case
// is declared: there it still runs and reports, as a todo, so the run stays green until the
// fault is mended (and shows when it is); in Chromium it counts as any other case.
//   test('...', firefoxFault('Firefox sets no :active on a button held by Space'), async t => { ... });
export const firefoxFault = reason => ({ todo: FIREFOX ? `Firefox: ${reason}` : false });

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
