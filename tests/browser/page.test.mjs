// The page as the built binary serves it: valid HTML, build settings filled in, the markup the
// scripts and style sheets rely on, and footer links that lead back to the player.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { sharePlayer, MIRROR_ORIGIN, CONTACT_EMAIL } from './harness.mjs';

const VNU_JAR = String(createRequire(import.meta.url)('vnu-jar'));
const MIRROR_HOST = new URL(MIRROR_ORIGIN).host;

const shared = sharePlayer();

async function open(t, target) {
  const context = await shared.browser.newContext({ viewport: { width: 1280, height: 900 } });
  t.after(() => context.close());
  const page = await context.newPage();
  await page.goto(shared.player.origin + target);
  return page;
}

test('the served page passes the Nu HTML checker without errors', async () => {
  const html = await (await fetch(shared.player.origin + '/')).text();
  const file = path.join(shared.player.dir, 'player.html');
  fs.writeFileSync(file, html);
  // The checker reports on standard error; the verdict is read from its messages, which say what is wrong.
  const run = spawnSync('java', ['-jar', VNU_JAR, '--exit-zero-always', '--format', 'json', file], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const errors = JSON.parse(run.stderr).messages.filter(m => m.type === 'error' || m.subType === 'fatal');
  assert.deepEqual(errors.map(m => `line ${m.lastLine}: ${m.message}`), []);
});

test('the served page carries the build settings and no placeholder', async () => {
  const html = await (await fetch(shared.player.origin + '/')).text();
  assert.deepEqual(html.match(/@[A-Z_]+@/g), null);
  assert.ok(html.includes(`<title>SONO_VU Reggae — ${MIRROR_HOST}</title>`), 'title names the mirror host');
  assert.ok(html.includes(`SONO_VU · ${CONTACT_EMAIL} · <a`), 'footer names the contact address');
});

test('head and body hold their parts in order', async t => {
  const page = await open(t, '/');
  const got = await page.evaluate(() => ({
    mode: document.compatMode,
    lang: document.documentElement.lang,
    charset: document.characterSet,
    head: [...document.head.children].map(e => e.tagName + (e.id ? '#' + e.id : '')),
    viewport: document.querySelector('meta[name=viewport]').content,
    title: document.title,
    body: [...document.body.children].slice(0, 6).map(e => e.tagName + (e.id ? '#' + e.id : '')),
    initialTheme: document.querySelector('body').getAttribute('data-theme'),
  }));
  assert.deepEqual(got, {
    mode: 'CSS1Compat', lang: 'en', charset: 'UTF-8',
    head: ['META', 'META', 'TITLE', 'LINK', 'STYLE', 'STYLE#mp3-skin-css'],
    viewport: 'width=device-width,initial-scale=1',
    title: `SONO_VU Reggae — ${MIRROR_HOST}`,
    body: ['HEADER', 'MAIN', 'FOOTER', 'SCRIPT', 'SCRIPT#mp3-page-js', 'SCRIPT#mp3-skin-js'],
    initialTheme: 'rainbow',
  });
});

test('header, panels and footer hold every control with its texts and settings', async t => {
  const page = await open(t, '/');
  const got = await page.evaluate(() => {
    const $ = s => document.querySelector(s);
    const $$ = s => [...document.querySelectorAll(s)];
    const range = i => [i.type, i.min, i.max, i.step, i.getAttribute('value')].join(' ');
    const [one, two] = $$('main > section.panel');
    return {
      h1: $('h1').firstChild.textContent, subtitle: $('h1 small').textContent,
      themeLabel: [$('header label').firstChild.textContent, $('header label select') === $('select#theme')],
      panels: $$('main > *').map(e => e.tagName + '.' + e.className),
      headings: $$('.panel h2').map(h => [h.closest('section') === one ? 1 : 2, h.textContent, h.style.cssText]),
      art: $('.art').textContent, track: $('h3#track').textContent,
      canvas: [$('canvas#viz').width, $('canvas#viz').height],
      transport: [...$('.transport').children].map(e => `${e.tagName}#${e.id}.${e.className}:${e.textContent}`),
      seek: [$('.seek').previousElementSibling.id, $('.seek').nextElementSibling.id,
        [...$('.seek').children].map(e => `${e.tagName}#${e.id}:${e.textContent}`), range($('#seek')), $('#seek').disabled,
        $('#seek').getAttribute('aria-label'), range($('#volume')), $('.transport > .volume > label') === $('#volume').parentElement && $('#mute').parentElement.className],
      speed: [range($('#speed')), $('#speed').closest('label') === $('.transport label'), $('.transport label').firstChild.textContent],
      file: [$('.row #file').type, $('#file').accept, $('#file').nextElementSibling.outerHTML],
      eq: $$('.eq > label').map(l => [l.textContent, range(l.querySelector('input')), l.querySelector('input').id + l.querySelector('input').className]),
      pads: $$('.pads > button.pad').map(b => b.textContent),
      feats: $$('.feat').map(f => [f.querySelector('label').textContent, !!f.querySelector('label input'),
        range(f.querySelector('input.fx')), f.querySelector('input.fx').nextElementSibling.outerHTML]),
      binaural: [...two.querySelectorAll('.row > *')].map(e => `${e.tagName}#${e.id}.${e.className}:${e.textContent}`),
      carrier: [range($('label #carrier')), range($('label #beat'))],
      playlist: $$('ul.playlist > li').map(li => [li.className, li.dataset.src, li.dataset.file, li.title, li.textContent]),
      footer: [$('footer').textContent, $$('footer a').map(a => [a.textContent, a.getAttribute('href')])],
    };
  });
  const entries = [
    ['Island Morning', 'Kaya Roots', 'island-morning-kaya-roots.mp3'],
    ['Dub Plate Special', 'King Echo', 'dub-plate-special-king-echo.mp3'],
    ['Palm Tree Radio', 'The Skylarks', 'palm-tree-radio-the-skylarks.mp3'],
    ['Slow Tide', 'Marley Avenue', 'slow-tide-marley-avenue.mp3'],
    ['Golden Dub', 'Zion Sound', 'golden-dub-zion-sound.mp3'],
    ['Beach Shack Blues', 'Coral Reef Band', 'beach-shack-blues-coral-reef-band.mp3'],
  ];
  const email = got.footer[0].split(' · ')[1];
  assert.deepEqual(got, {
    h1: '🌴 Reggae', subtitle: 'Lagoon 07 · One-drop grooves, dub echoes and island sunshine · by SONO_VU',
    themeLabel: ['Theme ', true],
    panels: ['SECTION.panel', 'SECTION.panel'],
    headings: [[1, 'Now playing', ''], [1, '10-band equalizer', 'margin-top: 20px;'], [2, 'Reggae features', ''],
      [2, 'Binaural beats', 'margin-top: 20px;'], [2, 'Playlist', 'margin-top: 20px;']],
    art: '🌴', track: 'Island Morning — Kaya Roots',
    canvas: [760, 170],
    transport: ['BUTTON#.btn:⏮', 'BUTTON#play.:▶', 'BUTTON#.btn:⏭', 'LABEL#.:Speed 1.00×', 'SPAN#.volume:🔊Volume'],
    seek: ['track', 'viz', ['SPAN#elapsed:00:00', 'INPUT#seek:', 'SPAN#total:00:00'], 'range 0 0 0.1 0', true, 'Seek',
      'range 0 100 1 100', 'volume'],
    speed: ['range 0.5 2 0.05 1', true, 'Speed'],
    file: ['file', 'audio/*', '<span>Load your MP3, or click any playlist track — every track is a real MP3 file</span>'],
    eq: ['31', '62', '125', '250', '500', '1k', '2k', '4k', '8k', '16k'].map(b => [b, 'range -12 12 1 0', '']),
    pads: ['OneDrop', 'Dub', 'Skank', 'Echo', 'Bass', 'Horns', 'Sunshine', 'Island'],
    feats: [['One-drop rhythm guide', 30], ['Dub delay throw', 45], ['Skank guitar chop', 60], ['Bassline warmth', 75]]
      .map(([name, v]) => [name, false, `range 0 100 1 ${v}`, `<span class="val">${v}%</span>`]),
    binaural: ['LABEL#.:Carrier', 'LABEL#.:Beat', 'BUTTON#binBtn.btn:Start binaural'],
    carrier: ['range 60 500 1 200', 'range 1 40 1 10'],
    playlist: entries.map(([title, artist, file], i) => [i === 0 ? 'on' : '', `../library/${file}`, file,
      `Play ${title} — ${artist} — real MP3 file`, `▶ ${title} — ${artist}`]),
    footer: [`SONO_VU · ${email} · All 40 players · Article`, [['All 40 players', '../'], ['Article', 'article.html']]],
  });
  assert.equal(email, CONTACT_EMAIL);
});

test('the page brings its own icon, an SVG drawn inline, so the browser need not ask for one', async t => {
  const page = await open(t, '/');
  const got = await page.evaluate(async () => {
    const links = [...document.querySelectorAll('link[rel~="icon"]')];
    const img = new Image();
    img.src = links[0]?.href;
    await img.decode();
    const g = new OffscreenCanvas(32, 32).getContext('2d');
    g.drawImage(img, 0, 0, 32, 32);
    const px = g.getImageData(0, 0, 32, 32).data;
    let opaque = 0;
    for (let i = 3; i < px.length; i += 4) if (px[i] > 128) opaque++;
    return { links: links.length, href: links[0].getAttribute('href').slice(0, 19), type: links[0].type, opaque: opaque / 1024 > 0.5 };
  });
  assert.deepEqual(got, { links: 1, href: 'data:image/svg+xml,', type: 'image/svg+xml', opaque: true });
});

test('both footer links lead to the player page again, which starts with rainbow', async t => {
  for (const [from, link, target] of [
    ['/music/index.html?theme=nord', 'All 40 players', '/'],
    ['/music/index.html?theme=nord', 'Article', '/music/article.html'],
    ['/?theme=nord', 'Article', '/article.html'],
  ]) {
    const page = await open(t, from);
    await Promise.all([page.waitForURL(u => u.pathname === target), page.click(`footer a:text-is("${link}")`)]);
    await page.waitForFunction(() => document.querySelectorAll('#theme option').length === 20);
    assert.deepEqual(await page.evaluate(() => [document.body.dataset.theme, location.pathname + location.search]),
      ['rainbow', `${target}?theme=rainbow`], `${from} ${link}`);
  }
});
