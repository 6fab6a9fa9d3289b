// Themes: start-up from the query, the rewritten address, the selector, the twenty palettes,
// the decorations and the layout breakpoint, on the page served by the built binary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharePlayer } from './harness.mjs';
import { THEMES, DECORATED, PROPS, PALETTES } from './themes-table.mjs';

const shared = sharePlayer();

// The skin layer's forced look is tested in skin.test.mjs; here its style sheet is switched
// off, so that what is computed comes from the theme sheet alone.
async function open(t, target, viewport = { width: 1280, height: 900 }) {
  const context = await shared.browser.newContext({ viewport });
  t.after(() => context.close());
  const page = await context.newPage();
  await page.goto(shared.player.origin + target);
  await themeSheetOnly(page);
  return page;
}
const themeSheetOnly = page => page.evaluate(() => { document.getElementById('mp3-skin-css').disabled = true; });

// Normalises CSS colours through the browser, so "#fff" and "rgb(255, 255, 255)" compare equal.
function colours(page, values) {
  return page.evaluate(vs => vs.map(v => {
    const probe = document.createElement('i');
    probe.style.color = v;
    if (!probe.style.color) return `invalid colour ${v}`;
    document.body.append(probe);
    const c = getComputedStyle(probe).color;
    probe.remove();
    return c;
  }), values);
}

// Computed values of [selector, property] pairs; custom properties come back trimmed.
function computed(page, pairs) {
  return page.evaluate(ps => ps.map(([sel, prop]) => {
    const el = document.querySelector(sel);
    return el ? getComputedStyle(el).getPropertyValue(prop).trim() : `no element ${sel}`;
  }), pairs);
}

const state = page => page.evaluate(() => ({
  theme: document.body.dataset.theme,
  selected: document.querySelector('#theme').selectedIndex,
  value: document.querySelector('#theme').value,
  address: location.pathname + location.search + location.hash,
}));

test('start-up theme comes from the query as loaded and the address keeps only theme and demo', async t => {
  const cases = [
    { load: '/', theme: 'rainbow', address: '/?theme=rainbow' },
    { load: '/?theme=', theme: 'rainbow', address: '/?theme=rainbow' },
    { load: '/?demo&theme=nord&skin=vinyl-05', theme: 'nord', address: '/?theme=nord&demo' },
    { load: '/?theme=dracula&demo=0', theme: 'dracula', address: '/?theme=dracula&demo' },
    { load: '/?demo=&theme=', theme: 'rainbow', address: '/?theme=rainbow&demo' },
    { load: '/?skin=brick-03&theme=toy&x=1', theme: 'toy', address: '/?theme=toy' },
    { load: '/music/index.html?theme=candy#top', theme: 'candy', address: '/music/index.html?theme=candy' },
    { load: '/?theme=plaid', theme: 'plaid', address: '/?theme=plaid' },
  ];
  for (const c of cases) {
    const page = await open(t, c.load);
    const s = await state(page);
    const known = THEMES.indexOf(c.theme);
    assert.deepEqual(s, { theme: c.theme, selected: known, value: known < 0 ? '' : c.theme, address: c.address }, c.load);
  }
});

test('a theme outside the catalogue gets the root defaults and no decoration', async t => {
  const page = await open(t, '/?theme=plaid');
  const got = await computed(page, [
    ...PROPS.map(p => ['body', p]),
    ['body', 'background-color'], ['header', 'border-bottom-width'], ['header', 'border-image-source'],
  ]);
  const want = await colours(page, PALETTES['github-dark']);
  assert.deepEqual(await colours(page, got.slice(0, PROPS.length)), want);
  assert.deepEqual(got.slice(PROPS.length), [want[0], '1px', 'none']);
});

test('choosing a theme applies it at once and replaces the address without a history entry', async t => {
  for (const { load, address } of [
    { load: '/?demo&theme=nord', address: '/?theme=dracula&demo' },
    { load: '/?theme=nord', address: '/?theme=dracula' },
  ]) {
    const page = await open(t, '/before');
    await page.goto(shared.player.origin + load);
    await themeSheetOnly(page);
    const entries = await page.evaluate(() => history.length);
    await page.selectOption('#theme', 'dracula');
    assert.deepEqual(await state(page), { theme: 'dracula', selected: THEMES.indexOf('dracula'), value: 'dracula', address }, load);
    assert.deepEqual(await colours(page, await computed(page, [['body', '--bg'], ['body', 'background-color']])),
      await colours(page, ['#282a36', '#282a36']));
    await page.selectOption('#theme', 'toy');
    assert.equal(await page.evaluate(() => history.length), entries, load);
    // Going back leaves the page instead of stepping through the themes chosen on it.
    await page.goBack();
    assert.equal(await page.evaluate(() => location.pathname), '/before', load);
  }
});

test('the selector lists the twenty themes in catalogue order, by name, and shows the active one', async t => {
  const page = await open(t, '/?theme=nord');
  const options = await page.$$eval('#theme option', os => os.map(o => ({
    text: o.text, value: o.value, valueAttribute: o.hasAttribute('value'), selected: o.selected,
  })));
  assert.deepEqual(options, THEMES.map(n => ({ text: n, value: n, valueAttribute: false, selected: n === 'nord' })));
});

test('every theme computes all fourteen palette properties', async t => {
  const page = await open(t, '/');
  const root = await page.evaluate(ps => ps.map(p => getComputedStyle(document.documentElement).getPropertyValue(p).trim()), PROPS);
  assert.deepEqual(await colours(page, root), await colours(page, PALETTES['github-dark']), 'root defaults');
  const wrong = [];
  for (const theme of THEMES) {
    await page.selectOption('#theme', theme);
    const got = await colours(page, await computed(page, PROPS.map(p => ['body', p])));
    const want = await colours(page, PALETTES[theme]);
    PROPS.forEach((p, i) => { if (got[i] !== want[i]) wrong.push(`${theme} ${p}: ${got[i]}, want ${want[i]}`); });
  }
  assert.deepEqual(wrong, []);
});

// Where the base layout shows each palette role: [selector, property, role, whole value or part of it].
const ROLES = [
  ['body', 'background-color', '--bg'], ['body', 'color', '--txt'],
  ['body', 'background-image', '--glow1', 'part'], ['body', 'background-image', '--glow2', 'part'],
  ['header', 'background-color', '--soft'], ['header', 'border-bottom-color', '--line'],
  ['h1 small', 'color', '--mut'], ['.panel h2', 'color', '--mut'], ['.eq', 'color', '--mut'],
  ['.row label:not(.pick)', 'color', '--mut'], ['footer', 'color', '--mut'],
  ['#theme', 'background-color', '--panel2'], ['#theme', 'color', '--txt'], ['#theme', 'border-top-color', '--line'],
  ['label[for="file"]', 'background-color', '--panel2'], ['.btn', 'border-top-color', '--line'],
  ['.panel', 'background-image', '--panel', 'part'], ['.panel', 'background-image', '--panel2', 'part'],
  ['.panel', 'border-top-color', '--line'],
  ['.art', 'background-image', '--a', 'part'], ['.art', 'background-image', '--b', 'part'], ['.art', 'background-image', '--acc', 'part'],
  ['#play', 'background-image', '--a', 'part'], ['#play', 'background-image', '--acc', 'part'], ['#play', 'box-shadow', '--glow1', 'part'],
  ['canvas', 'background-color', '--canvas'], ['canvas', 'border-top-color', '--line'],
  ['#speed', 'accent-color', '--a'], ['.eq input', 'accent-color', '--a'], ['#carrier', 'accent-color', '--a'],
  ['.fx', 'accent-color', '--b'], ['.val', 'color', '--a'],
  ['.pad', 'background-image', '--panel2', 'part'], ['.pad', 'background-image', '--panel', 'part'],
  ['.pad', 'color', '--txt'], ['.pad', 'border-top-color', '--line'],
  ['.playlist li.on', 'background-color', '--panel2'], ['.playlist li.on', 'color', '--a'],
  ['.playlist li', 'border-bottom-color', '--line'],
];

test('the layout takes every colour from the palette of the undecorated themes', async t => {
  const page = await open(t, '/');
  const wrong = [];
  for (const theme of THEMES.filter(n => !DECORATED.includes(n))) {
    await page.selectOption('#theme', theme);
    const got = await computed(page, ROLES);
    const want = await colours(page, ROLES.map(([, , role]) => PALETTES[theme][PROPS.indexOf(role)]));
    ROLES.forEach(([sel, prop, role, part], i) => {
      const ok = part ? got[i].includes(want[i]) : (got[i] === want[i]);
      if (!ok) wrong.push(`${theme} ${sel} ${prop}: ${got[i]}, want ${part ? 'it to hold ' : ''}${role} ${want[i]}`);
    });
  }
  assert.deepEqual(wrong, []);
});

// Every font stack ends in the colour emoji fonts and the page's own symbol font.
const GLYPHS = ', "Apple Color Emoji", "Segoe UI Emoji", "Noto Color Emoji", "Lagoon Glyphs"';
// The look that decorations change, as the base layout gives it.
const BASE = [
  ['body', 'font-family', 'system-ui, "Segoe UI", Roboto, sans-serif' + GLYPHS],
  ['body', 'background-image', /^radial-gradient\(1000px 600px at 20% 0px, .*\), radial-gradient\(900px 600px at 90% 10%, .*\)$/],
  ['header', 'border-bottom-width', '1px'], ['header', 'border-image-source', 'none'], ['header', 'box-shadow', 'none'],
  ['h1', 'font-style', 'normal'], ['h1', 'text-transform', 'none'], ['h1', 'letter-spacing', '0.5px'],
  ['.art', 'border-top-width', '0px'], ['.art', 'border-top-left-radius', '16px'],
  ['.art', 'box-shadow', 'rgba(0, 0, 0, 0.45) 0px 0px 80px 0px inset'],
  ['#theme', 'border-top-width', '1px'], ['#theme', 'border-top-left-radius', '10px'], ['#theme', 'font-weight', '400'],
  ['.pad', 'font-weight', '800'], ['.pad', 'border-top-width', '1px'],
  ['#play', 'font-weight', '400'],
];

// Each decorated theme: what differs from BASE (same keys) and what it adds.
const DECORATIONS = {
  flower: [
    ['body', 'background-image', new RegExp('^radial-gradient\\(circle at 12% 18%, rgb\\(251, 207, 232\\) 25px, .* 26px\\), '
      + 'radial-gradient\\(circle at 88% 12%, rgb\\(253, 230, 138\\) 19px, .* 20px\\), '
      + 'radial-gradient\\(circle at 78% 88%, rgb\\(187, 247, 208\\) 29px, .* 30px\\), '
      + 'radial-gradient\\(1000px 500px at 20% -10%, rgba\\(236, 72, 153, 0.28\\), .*\\), '
      + 'radial-gradient\\(900px 500px at 90% 0px, rgba\\(74, 222, 128, 0.3\\), .*\\)$')],
    ['body', 'background-color', 'rgb(255, 240, 246)'],
    ['.art', 'border-top-left-radius', '50%'], ['.art', 'border-top-width', '4px'], ['.art', 'border-top-style', 'solid'],
    ['.art', 'border-top-color', 'rgb(249, 168, 201)'],
  ],
  toy: [
    ['#theme', 'border-top-width', '2px'], ['#theme', 'border-top-color', 'rgb(245, 158, 11)'],
    ['#theme', 'border-top-left-radius', '14px'], ['#theme', 'font-weight', '700'],
    ['.pad', 'font-weight', '700'], ['.pad', 'border-top-width', '2px'],
    ['.btn', 'border-top-width', '2px'], ['.btn', 'border-top-left-radius', '14px'],
    ['#play', 'font-weight', '700'],
    ['.art', 'border-top-width', '3px'], ['.art', 'border-top-color', 'rgb(255, 255, 255)'],
    ['.art', 'box-shadow', 'rgba(23, 37, 84, 0.2) 0px 5px 0px 0px'],
  ],
  'boy-blue': [
    ['.art', 'border-top-width', '3px'], ['.art', 'border-top-style', 'solid'], ['.art', 'border-top-color', 'rgb(147, 197, 253)'],
  ],
  'muscle-car': [
    // The stripes' alpha of .025 reads back as 0.024… in Chromium, which keeps it in 8 bits, and
    // as 0.025 in Firefox.
    ['body', 'background-image', new RegExp('^repeating-linear-gradient\\(45deg, rgba\\(255, 255, 255, 0.02(4\\d*|5)\\) 0px, '
      + 'rgba\\(255, 255, 255, 0.02(4\\d*|5)\\) 10px, rgba\\(0, 0, 0, 0\\) 10px, rgba\\(0, 0, 0, 0\\) 20px\\), '
      + 'radial-gradient\\(1000px 500px at 20% -10%, rgba\\(249, 115, 22, 0.35\\), .*\\), '
      + 'radial-gradient\\(900px 500px at 90% 0px, rgba\\(239, 68, 68, 0.28\\), .*\\)$')],
    ['body', 'background-color', 'rgb(12, 12, 13)'],
    ['header', 'border-bottom-width', '4px'], ['header', 'border-bottom-color', 'rgb(249, 115, 22)'],
    ['h1', 'font-style', 'italic'], ['h1', 'text-transform', 'uppercase'], ['h1', 'letter-spacing', '1px'],
    ['h1 small', 'font-style', 'italic'], ['h1 small', 'text-transform', 'uppercase'], ['h1 small', 'letter-spacing', '1px'],
  ],
  candy: [
    ['header', 'border-bottom-width', '6px'], ['header', 'border-bottom-style', 'solid'],
    ['header', 'border-bottom-color', 'rgba(0, 0, 0, 0)'], ['header', 'border-image-slice', '6'],
    ['header', 'border-image-source', 'repeating-linear-gradient(90deg, rgb(232, 121, 249) 0px, rgb(232, 121, 249) 24px, '
      + 'rgb(255, 255, 255) 24px, rgb(255, 255, 255) 48px, rgb(34, 211, 238) 48px, rgb(34, 211, 238) 72px, '
      + 'rgb(255, 255, 255) 72px, rgb(255, 255, 255) 96px)'],
  ],
  rainbow: [
    ['header', 'border-bottom-width', '7px'], ['header', 'border-bottom-style', 'solid'],
    ['header', 'border-bottom-color', 'rgba(0, 0, 0, 0)'], ['header', 'border-image-slice', '7'],
    ['header', 'border-image-source', 'linear-gradient(90deg, rgb(239, 68, 68), rgb(249, 115, 22), rgb(250, 204, 21), '
      + 'rgb(34, 197, 94), rgb(59, 130, 246), rgb(168, 85, 247))'],
  ],
  'vintage-radio': [
    ['body', 'font-family', 'Georgia, "Times New Roman", serif' + GLYPHS],
    ['body', 'background-image', 'radial-gradient(1200px 600px at 50% -10%, rgba(255, 180, 80, 0.28), rgba(0, 0, 0, 0)), '
      + 'repeating-linear-gradient(90deg, rgb(59, 36, 21) 0px, rgb(59, 36, 21) 22px, rgb(70, 44, 24) 22px, rgb(70, 44, 24) 44px, '
      + 'rgb(51, 32, 15) 44px, rgb(51, 32, 15) 66px, rgb(74, 46, 27) 66px, rgb(74, 46, 27) 88px)'],
    ['header', 'background-image', 'repeating-linear-gradient(93deg, rgba(0, 0, 0, 0.16) 0px, rgba(0, 0, 0, 0.16) 3px, '
      + 'rgba(0, 0, 0, 0) 3px, rgba(0, 0, 0, 0) 14px), linear-gradient(rgb(107, 68, 35), rgb(74, 46, 27))'],
    ['header', 'background-color', 'rgba(0, 0, 0, 0)'],
    ['header', 'border-bottom-width', '4px'], ['header', 'border-bottom-color', 'rgb(176, 141, 87)'],
    ['header', 'box-shadow', 'rgba(255, 220, 160, 0.45) 0px 1px 0px 0px inset, rgba(0, 0, 0, 0.5) 0px 6px 18px 0px'],
    ['h1', 'letter-spacing', '2px'], ['h1 small', 'letter-spacing', '2px'],
    ['h1', 'text-shadow', 'rgba(255, 220, 160, 0.35) 0px 1px 0px, rgba(0, 0, 0, 0.7) 0px -1px 1px'],
    ['.art', 'border-top-left-radius', '50%'], ['.art', 'border-top-width', '3px'], ['.art', 'border-top-color', 'rgb(201, 162, 77)'],
    ['.art', 'background-image', 'repeating-radial-gradient(circle, rgb(36, 20, 7) 0px, rgb(36, 20, 7) 3px, rgb(93, 58, 33) 3px, rgb(93, 58, 33) 7px)'],
    ['.art', 'color', 'rgb(255, 210, 125)'], ['.art', 'box-shadow', 'rgb(0, 0, 0) 0px 0px 18px 0px inset'],
    ...['#theme', '.btn', '.pad', 'label[for="file"]'].flatMap(sel => [
      [sel, 'background-image', 'linear-gradient(rgb(255, 243, 214), rgb(227, 200, 150))'], [sel, 'color', 'rgb(59, 36, 21)'],
      [sel, 'border-top-width', '2px'], [sel, 'border-top-color', 'rgb(138, 106, 47)'],
      [sel, 'font-family', 'Georgia, serif' + GLYPHS], [sel, 'font-weight', '700'],
    ]),
    ['#play', 'font-weight', '700'], ['#play', 'font-family', 'Georgia, serif' + GLYPHS],
    ...['.playlist li', '.playlist li.on'].flatMap(sel => [
      [sel, 'background-color', 'rgba(255, 243, 214, 0.06)'], [sel, 'border-bottom-color', 'rgb(176, 141, 87)'],
    ]),
    ...['#speed', '.eq input', '.fx', '#beat'].map(sel => [sel, 'accent-color', 'rgb(255, 179, 71)']),
  ],
};

const matches = (got, want) => (want instanceof RegExp ? want.test(got) : got === want);

test('each theme shows its own decorations and nothing of the theme before it', async t => {
  const page = await open(t, '/');
  const wrong = [];
  // nord after vintage-radio: switching back must leave nothing of the old decorations behind.
  for (const theme of [...THEMES, 'nord']) {
    await page.selectOption('#theme', theme);
    const deco = DECORATIONS[theme] || [];
    const key = ([sel, prop]) => `${sel} ${prop}`;
    const table = [...BASE.filter(b => !deco.some(d => key(d) === key(b))), ...deco];
    const got = await computed(page, table);
    table.forEach(([sel, prop, want], i) => {
      if (!matches(got[i], want)) wrong.push(`${theme} ${sel} ${prop}: ${got[i]}, want ${want}`);
    });
  }
  assert.deepEqual(wrong, []);
});

test('the play button, a pressed pad and a hovered skip button keep their base look under the decorations', async t => {
  const page = await open(t, '/');
  const wrong = [];
  for (const theme of ['nord', 'toy', 'vintage-radio']) {
    await page.selectOption('#theme', theme);
    const [a, acc] = await colours(page, [PALETTES[theme][PROPS.indexOf('--a')], PALETTES[theme][PROPS.indexOf('--acc')]]);
    const check = async (what, pairs) => {
      const got = await computed(page, pairs.map(([sel, prop]) => [sel, prop]));
      pairs.forEach(([sel, prop, want], i) => {
        if (!matches(got[i], want)) wrong.push(`${theme} ${what} ${sel} ${prop}: ${got[i]}, want ${want}`);
      });
    };
    await check('play', [
      ['#play', 'border-top-left-radius', '50%'], ['#play', 'width', '76px'], ['#play', 'border-top-style', 'none'],
      ['#play', 'color', 'rgb(255, 255, 255)'], ['#play', 'background-image', `linear-gradient(145deg, ${a}, ${acc})`],
    ]);

    const pad = page.locator('.pad').first();
    // Hovering the footer may have scrolled the pads out of the window.
    await pad.scrollIntoViewIfNeeded();
    const box = await pad.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await check('pressed', [['.pad', 'background-color', a], ['.pad', 'background-image', 'none'], ['.pad', 'color', 'rgb(255, 255, 255)']]);
    await page.mouse.up();

    await page.hover('#binBtn');
    await check('hovered', [['#binBtn', 'border-top-color', a]]);
    await page.hover('footer');
    const line = theme === 'vintage-radio' ? 'rgb(138, 106, 47)' : (await colours(page, [PALETTES[theme][PROPS.indexOf('--line')]]))[0];
    await check('not hovered', [['#binBtn', 'border-top-color', line]]);
  }
  assert.deepEqual(wrong, []);
});

test('the panels stand side by side at 1.25 to 1 above 900 px and one above the other at 900 px and below', async t => {
  for (const [width, sideBySide] of [[1280, true], [901, true], [900, false], [600, false]]) {
    const page = await open(t, '/', { width, height: 800 });
    const [one, two] = await page.$$eval('main > section.panel', ss => ss.map(s => s.getBoundingClientRect().toJSON()));
    if (sideBySide) {
      assert.equal(one.top, two.top, `${width}`);
      assert.ok(two.left >= one.right, `${width}: second panel right of the first`);
      assert.ok(Math.abs(one.width / two.width - 1.25) < 0.01, `${width}: ratio ${one.width / two.width}`);
    } else {
      assert.equal(one.left, two.left, `${width}`);
      assert.equal(one.width, two.width, `${width}`);
      assert.ok(two.top >= one.bottom, `${width}: second panel below the first`);
    }
  }
});
