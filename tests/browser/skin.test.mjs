// Skin layer: start value, per-path memory, base path, photo sources and the mirror fallback,
// the picker, the forced look, and overlapping applications. The page comes from the built
// binary; photos from its scratch skins/ folder, its embedded default, or the HTTPS mirror
// stand-in, which Chromium reaches under the mirror's own host name.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startPlayer, launchBrowser, FIREFOX } from './harness.mjs';
import { startMirror, MIRROR_ORIGIN } from './mirror.mjs';

const PHOTO = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures/skin.jpg'));
const LOCAL = ['brick-03', 'wood-02', 'copper-04'];   // in the binary's ./skins
const MIRROR_ONLY = 'glass-04';                       // only the mirror has it
const NOWHERE = 'water-02';                           // no folder and no mirror has it
const MATERIALS = ['cement', 'rust', 'wood', 'plants', 'vinyl', 'stainless', 'sand', 'marble', 'leather', 'carbon',
  'brick', 'granite', 'slate', 'copper', 'brass', 'denim', 'paper', 'glass', 'water', 'bark'];
const CATALOGUE = MATERIALS.flatMap(m => [1, 2, 3, 4, 5].map(n => `${m}-0${n}`));

let player;
let mirror;
let mirrorDir;
let browser;
before(async () => {
  mirrorDir = fs.mkdtempSync(path.join(os.tmpdir(), 'lagoon-skin-mirror-'));
  fs.writeFileSync(path.join(mirrorDir, MIRROR_ONLY + '.jpg'), PHOTO);
  mirror = await startMirror({ skinsDir: mirrorDir, dir: mirrorDir });
  player = await startPlayer({ skins: Object.fromEntries(LOCAL.map(n => [n + '.jpg', PHOTO])) });
  browser = await launchBrowser({ hosts: mirror.hosts, args: mirror.browserArgs });
});
after(async () => {
  await browser?.close();
  await player?.stop();
  await mirror?.close();
  if (mirrorDir) fs.rmSync(mirrorDir, { recursive: true, force: true });
});

// A fresh context (own storage and cache) and page; init scripts run before the page's own.
async function newPage(t, { init = [], viewport = { width: 1280, height: 900 } } = {}) {
  const context = await browser.newContext({ viewport });
  t.after(() => context.close());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(e.message));
  t.after(() => assert.deepEqual(errors, [], 'errors thrown on the page'));
  for (const script of init) await page.addInitScript(script);
  return page;
}

async function open(t, target, options) {
  const page = await newPage(t, options);
  await page.goto(player.origin + target);
  return page;
}

// The applied skin once its photo test has finished.
async function applied(page, name) {
  await page.waitForFunction(n => document.body.dataset.skin === n, name);
  return page.evaluate(() => ({
    skin: document.body.dataset.skin,
    img: document.documentElement.style.getPropertyValue('--skin-img'),
    picker: document.getElementById('skin-select').value,
  }));
}

const stored = (page, key = 'mp3-skin:/') => page.evaluate(k => localStorage.getItem(k), key);
const storeFirst = (key, value) => [`localStorage.setItem(${JSON.stringify(key)}, ${JSON.stringify(value)})`];
const mirrorImg = name => `url('${MIRROR_ORIGIN}/skins/${name}.jpg')`;

// Records, before the page's own handlers run, each photo test that finishes: window.__tests.
const RECORD_TESTS = `{
  const Native = window.Image;
  window.__tests = [];
  window.Image = function (...args) {
    const img = new Native(...args);
    for (const type of ['load', 'error']) img.addEventListener(type, () => window.__tests.push([type, img.src]));
    return img;
  };
}`;
// Resolves once the test of the named photo has finished and the page's handler has run.
const finished = (page, name) => page.waitForFunction(n => window.__tests.some(([, src]) => src.endsWith(`/skins/${n}.jpg`)), name);

async function until(check) {
  while (!(await check())) await new Promise(r => setTimeout(r, 50));
}

// Holds the page's requests for one photo until released, to decide which test finishes first.
async function holdPhoto(page, name) {
  let release;
  const held = new Promise(resolve => { release = resolve; });
  let arrived;
  const seen = new Promise(resolve => { arrived = resolve; });
  await page.route(`**/skins/${name}.jpg`, async route => { arrived(); await held; await route.continue(); });
  return { seen, release };
}

test('the start value comes from the query as loaded, else the stored choice, else the default', async t => {
  const throwing = `Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('denied', 'SecurityError'); } })`;
  const cases = [
    { query: '', init: [], skin: 'vinyl-05' },
    { query: '', init: storeFirst('mp3-skin:/', 'brick-03'), skin: 'brick-03' },
    { query: '?skin=', init: storeFirst('mp3-skin:/', 'brick-03'), skin: 'brick-03' },
    { query: '?skin=', init: [], skin: 'vinyl-05' },
    { query: '?skin=wood-02', init: storeFirst('mp3-skin:/', 'brick-03'), skin: 'wood-02' },
    { query: '?skin=plaid', init: storeFirst('mp3-skin:/', 'brick-03'), skin: 'vinyl-05' },
    { query: '?skin=Brick-03', init: [], skin: 'vinyl-05' },
    { query: '', init: storeFirst('mp3-skin:/', 'plaid'), skin: 'vinyl-05' },
    { query: '', init: storeFirst('mp3-skin:/other', 'brick-03'), skin: 'vinyl-05' },
    { query: '?demo&theme=nord&skin=brick-03', init: [], skin: 'brick-03' },
    { query: '', init: [throwing], skin: 'vinyl-05', noStorage: true },
    { query: '?skin=copper-04', init: [throwing], skin: 'copper-04', noStorage: true },
  ];
  for (const c of cases) {
    const page = await open(t, '/' + c.query, { init: c.init });
    const what = `${c.query} ${c.init.join()}`;
    assert.deepEqual(await applied(page, c.skin), { skin: c.skin, img: `url('skins/${c.skin}.jpg')`, picker: c.skin }, what);
    if (!c.noStorage) assert.equal(await stored(page), c.skin, `${what}: stored at once`);
  }
});

test('a write that storage refuses is ignored and the skin still applies', async t => {
  const page = await open(t, '/?skin=brick-03', { init: [`Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); }`] });
  assert.equal((await applied(page, 'brick-03')).img, "url('skins/brick-03.jpg')");
  await page.evaluate(() => window.mp3ApplySkin('wood-02'));
  assert.equal((await applied(page, 'wood-02')).picker, 'wood-02');
});

test('the choice is remembered per page path, and a reload starts from the one applied last', async t => {
  const page = await open(t, '/?demo&theme=nord&skin=brick-03');
  await applied(page, 'brick-03');
  assert.equal(new URL(page.url()).search, '?theme=nord&demo');
  await page.reload();
  assert.equal((await applied(page, 'brick-03')).picker, 'brick-03');
  await page.selectOption('#skin-select', 'wood-02');
  await applied(page, 'wood-02');
  await page.reload();
  assert.equal((await applied(page, 'wood-02')).picker, 'wood-02');

  // Another path of the same origin has its own entry and starts from the default.
  await page.goto(player.origin + '/music');
  await applied(page, 'vinyl-05');
  assert.deepEqual([await stored(page, 'mp3-skin:/music'), await stored(page, 'mp3-skin:/')], ['vinyl-05', 'wood-02']);
});

test('the base path of the photos follows the page path', async t => {
  // request: where the page asks for the photo; served: whether the binary answers it with the photo.
  const cases = [
    { path: '/', base: 'skins/', request: '/skins/brick-03.jpg', served: true },
    { path: '/music', base: 'skins/', request: '/skins/brick-03.jpg', served: true },
    { path: '/music/', base: 'skins/', request: '/music/skins/brick-03.jpg', served: false },
    { path: '/lagoon-07-dub/', base: '../skins/', request: '/skins/brick-03.jpg', served: true },
    { path: '/sets/lagoon-07-dub', base: '../skins/', request: '/skins/brick-03.jpg', served: true },
    { path: '/music/index.html', base: '../skins/', request: '/skins/brick-03.jpg', served: true },
    { path: '/a/b/index.html', base: '../skins/', request: '/a/skins/brick-03.jpg', served: false },
    { path: '/page.html/more', base: '../skins/', request: '/skins/brick-03.jpg', served: true },
  ];
  for (const c of cases) {
    const page = await newPage(t);
    const photos = [];
    page.on('request', r => { if (r.url().endsWith('.jpg')) photos.push(r.url()); });
    await page.goto(player.origin + c.path + '?skin=brick-03');
    const got = await applied(page, 'brick-03');
    assert.equal(photos[0], player.origin + c.request, c.path);
    // Off the folder the binary answers with the page itself, which is no photo: the mirror takes over.
    assert.equal(got.img, c.served ? `url('${c.base}brick-03.jpg')` : mirrorImg('brick-03'), c.path);
  }
});

test('photos come from the skins folder, the embedded default or the mirror; a missing one names the mirror photo', async t => {
  const page = await open(t, '/?skin=brick-03');
  assert.deepEqual(await applied(page, 'brick-03'), { skin: 'brick-03', img: "url('skins/brick-03.jpg')", picker: 'brick-03' });

  const asked = mirror.requests.length;
  await page.evaluate(() => window.mp3ApplySkin('vinyl-05'));
  assert.deepEqual(await applied(page, 'vinyl-05'), { skin: 'vinyl-05', img: "url('skins/vinyl-05.jpg')", picker: 'vinyl-05' });
  assert.equal(mirror.requests.length, asked, 'the embedded default needs no mirror');

  // The binary redirects a photo that no folder holds; the mirror's copy then loads.
  await page.evaluate(n => window.mp3ApplySkin(n), MIRROR_ONLY);
  assert.deepEqual(await applied(page, MIRROR_ONLY), { skin: MIRROR_ONLY, img: `url('skins/${MIRROR_ONLY}.jpg')`, picker: MIRROR_ONLY });
  assert.ok(mirror.hits(`/skins/${MIRROR_ONLY}.jpg`) >= 1);

  // Nobody has this one: the property names the mirror's photo and the picker keeps what it showed.
  await page.evaluate(n => window.mp3ApplySkin(n), NOWHERE);
  assert.deepEqual(await applied(page, NOWHERE), { skin: NOWHERE, img: mirrorImg(NOWHERE), picker: MIRROR_ONLY });
  assert.equal(await stored(page), NOWHERE);
  // The background itself is then asked of the mirror (after the redirected test); it fails too.
  await until(() => mirror.hits(`/skins/${NOWHERE}.jpg`) >= 2);
});

test('a name outside the catalogue applies and stores the default', async t => {
  const page = await open(t, '/?skin=brick-03');
  await applied(page, 'brick-03');
  for (const name of ['plaid', '', 'brick-03 wood-02', 'rainbow']) {
    await page.evaluate(() => window.mp3ApplySkin('copper-04'));
    await applied(page, 'copper-04');
    await page.evaluate(n => window.mp3ApplySkin(n), name);
    assert.deepEqual(await applied(page, 'vinyl-05'), { skin: 'vinyl-05', img: "url('skins/vinyl-05.jpg')", picker: 'vinyl-05' }, name);
    assert.equal(await stored(page), 'vinyl-05', name);
  }
});

test('the picker offers the hundred skins in catalogue order and the script leaves two names behind', async t => {
  const page = await open(t, '/?skin=brick-03');
  await applied(page, 'brick-03');
  const got = await page.evaluate(() => {
    const picker = document.getElementById('skin-picker');
    const sel = document.getElementById('skin-select');
    return {
      // In the header, after the theme's label.
      place: [picker.parentElement.tagName, !!(document.querySelector('header > label').compareDocumentPosition(picker) & Node.DOCUMENT_POSITION_FOLLOWING)],
      children: [...picker.children].map(e => e.tagName),
      label: [picker.querySelector('label').textContent, picker.querySelector('label').htmlFor],
      name: sel.getAttribute('aria-label'),
      options: [...sel.options].map(o => [o.value, o.text]),
      selected: sel.value,
      globals: { MP3_SKINS: window.MP3_SKINS.slice(), apply: typeof window.mp3ApplySkin },
      // Nothing else of the script is visible from outside it.
      hidden: ['SKINS', 'DEF', 'apply', 'base', 'start', 'picker', 'KEY'].filter(n => {
        try { return (0, eval)(`typeof ${n}`) !== 'undefined'; } catch { return true; }
      }),
    };
  });
  assert.deepEqual(got, {
    place: ['HEADER', true], children: ['LABEL', 'SELECT'], label: ['🎨 Skin (100 real photos)', 'skin-select'], name: 'Real-photo skin',
    options: [['none', 'No photo'], ...CATALOGUE.map(n => [n, n])], selected: 'brick-03',
    globals: { MP3_SKINS: CATALOGUE, apply: 'function' }, hidden: [],
  });
});

test('picking a skin stores it at once, before its photo has loaded and also when it then fails', async t => {
  const page = await open(t, '/?skin=brick-03');
  await applied(page, 'brick-03');
  for (const name of ['wood-02', NOWHERE]) {
    const hold = await holdPhoto(page, name);
    await page.selectOption('#skin-select', name);
    await hold.seen;
    assert.equal(await stored(page), name);
    assert.notEqual(await page.evaluate(() => document.body.dataset.skin), name, 'photo test not finished yet');
    hold.release();
    const got = await applied(page, name);
    assert.equal(got.img, name === NOWHERE ? mirrorImg(name) : `url('skins/${name}.jpg')`);
    assert.equal(got.picker, name);
  }
});

test('until the first photo test finishes, header and main show neither veil nor photo', async t => {
  const page = await newPage(t);
  const hold = await holdPhoto(page, 'vinyl-05');
  // The held photo test also holds the page's load event.
  await page.goto(player.origin + '/', { waitUntil: 'domcontentloaded' });
  await hold.seen;
  assert.deepEqual(await page.evaluate(() => [
    document.documentElement.style.getPropertyValue('--skin-img'),
    getComputedStyle(document.querySelector('header')).backgroundImage,
    getComputedStyle(document.querySelector('main')).backgroundImage,
    document.body.hasAttribute('data-skin'),
  ]), ['', 'none', 'none', false]);
  hold.release();
  await applied(page, 'vinyl-05');
  assert.match(await page.evaluate(() => getComputedStyle(document.querySelector('main')).backgroundImage),
    /^linear-gradient\(.*\), url\(".*\/skins\/vinyl-05\.jpg"\)$/);
});

test('the skin applied last decides what is shown, whatever order the photo tests finish in', async t => {
  // [first apply, second apply]; the first one's photo test is held until the second has finished.
  for (const [older, newer] of [['wood-02', 'copper-04'], [NOWHERE, 'copper-04'], ['wood-02', NOWHERE]]) {
    const page = await open(t, '/?skin=brick-03', { init: [RECORD_TESTS] });
    await applied(page, 'brick-03');
    const hold = await holdPhoto(page, older);
    await page.evaluate(n => window.mp3ApplySkin(n), older);
    await hold.seen;
    await page.evaluate(n => window.mp3ApplySkin(n), newer);
    const shown = await applied(page, newer);
    hold.release();
    await finished(page, older);
    assert.deepEqual(await applied(page, newer), shown, `${older} then ${newer}`);
    assert.equal(await stored(page), newer);
  }
});

// Every font stack ends in the colour emoji fonts and the page's own symbol font.
const GLYPHS = ', "Apple Color Emoji", "Segoe UI Emoji", "Noto Color Emoji", "Lagoon Glyphs"';
const FRAME = '3px solid rgba(255, 255, 255, 0.38)';
const LIGHT = 'rgb(244, 247, 251)';
const SHADOW = 'rgba(0, 0, 0, 0.8) 0px 1px 3px';
const VEIL = 'rgba(10, 12, 16, 0.6)';
// Where the browsers read the same style back differently: Firefox gives one background position
// for layers that share it, and its own font for a select is sans-serif, Chromium's Arial.
const TWO_LAYERS_CENTRED = FIREFOX ? '50% 50%' : '50% 50%, 50% 50%';
const SELECT_FONT = FIREFOX ? 'sans-serif' : 'Arial';
// The forced look under every theme: [selector, property, value].
const FORCED = [
  ['body', 'background-color', 'rgb(16, 18, 22)'], ['body', 'background-image', 'none'], ['body', 'padding', '20px 16px 76px'],
  ...['header', 'main'].flatMap(sel => [
    [sel, 'max-width', '1180px'], [sel, 'margin-top', '0px'], [sel, 'margin-bottom', '0px'],
    [sel, 'background-image', /^linear-gradient\(rgba\(8, 10, 14, 0\.52\), rgba\(8, 10, 14, 0\.64\)\), url\("http:\/\/127\.0\.0\.1:\d+\/skins\/vinyl-05\.jpg"\)$/],
    [sel, 'background-size', 'cover, cover'], [sel, 'background-position', TWO_LAYERS_CENTRED],
    [sel, 'border-left', FRAME], [sel, 'border-right', FRAME], [sel, 'color', LIGHT],
  ]),
  ['header', 'border-top', FRAME], ['header', 'border-radius', '24px 24px 0px 0px'],
  ['main', 'border-bottom', FRAME], ['main', 'border-top-width', '0px'], ['main', 'border-radius', '0px 0px 24px 24px'],
  ['main', 'box-shadow', 'rgba(0, 0, 0, 0.65) 0px 18px 50px 0px'],
  ...['section.panel', '.eq', '.playlist'].flatMap(sel => [[sel, 'background-color', VEIL], [sel, 'background-image', 'none']]),
  ...['h1', 'h1 small', 'header label', '.panel h2', 'h3#track', '.transport label', '#speedVal', '.row span', '.eq label',
    '.feat label', '.val', '.row label:not(.pick)', '.playlist li:not(.on)', '#mp3prog', '.art']
    .flatMap(sel => [[sel, 'color', LIGHT]]),
  ...['.panel h2', '#track', '.val', '.playlist li:not(.on)', '#mp3prog'].map(sel => [sel, 'text-shadow', SHADOW]),
  ['.playlist li.on', 'color', 'rgb(23, 32, 43)'], ['.playlist li.on', 'text-shadow', 'none'],
  ['.playlist li.on', 'background-color', 'rgb(238, 242, 247)'], ['.playlist li.on', 'background-image', 'none'],
  ['footer', 'color', 'rgb(201, 209, 217)'], ['footer a', 'color', 'rgb(158, 203, 255)'],
  ['footer', 'max-width', '1180px'], ['footer', 'margin-top', '10px'], ['footer', 'margin-bottom', '0px'], ['footer', 'text-align', 'center'],
  // In the header, whose forced text colour it takes.
  ...Object.entries({ position: 'static', 'background-color': 'rgba(10, 12, 16, 0.88)',
    color: LIGHT, border: '1px solid rgba(255, 255, 255, 0.35)', 'border-radius': '10px', padding: '8px 10px',
    'font-size': '13px', display: 'flex', gap: '8px', 'align-items': 'center', 'box-shadow': 'rgba(0, 0, 0, 0.5) 0px 4px 18px 0px' })
    .map(([prop, v]) => ['#skin-picker', prop, v]),
  ...Object.entries({ 'max-width': '190px', 'background-color': 'rgb(22, 27, 34)', 'background-image': 'none', color: 'rgb(255, 255, 255)',
    border: '1px solid rgb(85, 85, 85)', 'border-radius': '6px', padding: '4px' })
    .map(([prop, v]) => ['#skin-select', prop, v]),
];
// What still comes from the theme. Colours: [selector, property, palette role] for the themes
// whose decorations leave those elements alone.
const THEMED = {
  rainbow: [
    ['header', 'border-bottom', '7px solid rgba(0, 0, 0, 0)'], ['header', 'box-shadow', 'rgba(0, 0, 0, 0.65) 0px 18px 50px 0px'],
    ['header', 'background-color', 'rgb(255, 255, 255)'], ['#theme', 'color', 'rgb(67, 20, 7)'],
    ['#theme', 'background-color', 'rgb(255, 237, 213)'], ['#theme', 'text-shadow', 'none'], ['.pad', 'color', 'rgb(67, 20, 7)'],
    ['#skin-select', 'font-weight', '400'], ['#skin-select', 'font-family', SELECT_FONT],
  ],
  'github-dark': [
    ['header', 'border-bottom', '1px solid rgb(48, 54, 61)'], ['header', 'background-color', 'rgba(13, 17, 23, 0.55)'],
    ['canvas', 'background-color', 'rgb(1, 4, 9)'], ['label[for="file"]', 'color', 'rgb(230, 237, 243)'],
  ],
  toy: [['#skin-select', 'font-weight', '700'], ['#skin-select', 'border-top-width', '1px'], ['#skin-select', 'border-top-left-radius', '6px']],
  'vintage-radio': [
    ['header', 'border-bottom', '4px solid rgb(176, 141, 87)'], ['header', 'background-color', 'rgba(0, 0, 0, 0)'],
    ['header', 'box-shadow', 'rgba(255, 220, 160, 0.45) 0px 1px 0px 0px inset, rgba(0, 0, 0, 0.5) 0px 6px 18px 0px'],
    ['h1', 'text-shadow', 'rgba(255, 220, 160, 0.35) 0px 1px 0px, rgba(0, 0, 0, 0.7) 0px -1px 1px'],
    ['body', 'font-family', 'Georgia, "Times New Roman", serif' + GLYPHS], ['.art', 'border-top-color', 'rgb(201, 162, 77)'],
    ['#theme', 'color', 'rgb(59, 36, 21)'],
    ['#skin-select', 'font-family', 'Georgia, serif' + GLYPHS], ['#skin-select', 'font-weight', '700'],
  ],
};

test('the skin layer forces its look over every theme, and the theme shows through the rest', async t => {
  const page = await open(t, '/?demo&theme=rainbow');
  await applied(page, 'vinyl-05');
  await page.waitForSelector('#mp3prog');
  const wrong = [];
  for (const theme of Object.keys(THEMED)) {
    await page.selectOption('#theme', theme);
    const table = [...FORCED, ...THEMED[theme]];
    const got = await page.evaluate(rows => rows.map(([sel, prop]) => getComputedStyle(document.querySelector(sel)).getPropertyValue(prop)), table);
    table.forEach(([sel, prop, want], i) => {
      if (!(want instanceof RegExp ? want.test(got[i]) : got[i] === want)) wrong.push(`${theme} ${sel} ${prop}: ${got[i]}, want ${want}`);
    });
  }
  assert.deepEqual(wrong, []);
});

// RGB of screenshot pixels at points [x, y] of the clip, decoded by the browser itself.
async function pixels(page, clip, points) {
  const png = await page.screenshot({ clip });
  return page.evaluate(async ({ data, at }) => {
    const bitmap = await createImageBitmap(await (await fetch('data:image/png;base64,' + data)).blob());
    const g = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
    g.drawImage(bitmap, 0, 0);
    return at.map(([x, y]) => [...g.getImageData(x, y, 1, 1).data].slice(0, 3));
  }, { data: png.toString('base64'), at: points });
}

test("rainbow's stripe paints all four borders of the header card", async t => {
  const page = await open(t, '/?theme=rainbow');
  await applied(page, 'vinyl-05');
  const box = await page.locator('header').boundingBox();
  const [w, h] = [Math.floor(box.width), Math.floor(box.height)];
  const points = { 'top left': [40, 1], 'top right': [w - 40, 1], left: [1, h >> 1], right: [w - 2, h >> 1], 'bottom left': [40, h - 3], 'bottom right': [w - 40, h - 3] };
  const got = await pixels(page, { x: box.x, y: box.y, width: w, height: h }, Object.values(points));
  // Red at the left end of the stripe, violet at the right; the plain frame would be grey.
  const red = ([r, g, b]) => r > 180 && r - Math.max(g, b) > 60;
  const violet = ([r, g, b]) => b > 180 && b - g > 80 && r - g > 40;
  const wrong = Object.keys(points).filter((name, i) => !(name.endsWith('left') ? red(got[i]) : violet(got[i])));
  assert.deepEqual(wrong.map(n => `${n}: ${got[Object.keys(points).indexOf(n)]}`), []);
});
