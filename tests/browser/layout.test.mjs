// Narrow windows: from phone width up the page scrolls only downwards, every element lies inside
// the window, and no control is covered by another element wherever it is scrolled to.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharePlayer } from './harness.mjs';

const shared = sharePlayer();

// Whatever the page offers to click, type into or tab to; a file input is clicked through its label.
const CONTROLS = 'button, input, select, a[href], textarea, [tabindex], .playlist li, label[for]';
// The skin layer as served, and the page as themed; toy and vintage-radio draw thicker control
// borders, vintage-radio a wider serif font.
const VIEWS = [['rainbow', true], ['vintage-radio', true], ['toy', false], ['vintage-radio', false]];

async function open(t, width, theme, skin) {
  const context = await shared.browser.newContext({ viewport: { width, height: 700 } });
  t.after(() => context.close());
  const page = await context.newPage();
  await page.goto(`${shared.player.origin}/?theme=${theme}`);
  await page.waitForFunction(() => document.body.dataset.skin);
  if (!skin) await page.evaluate(() => { document.getElementById('mp3-skin-css').disabled = true; });
  return page;
}

// Problems at the current size: sideways scrolling, elements reaching out of the window, and
// controls that another element covers at their centre while they sit at the top, middle or
// bottom of the window.
function problems(controls) {
  const name = el => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + (el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\s+/).join('.') : '')
    + (el.textContent.trim() ? ` "${el.textContent.trim().slice(0, 20)}"` : '');
  const out = [];
  const width = window.innerWidth;
  const root = document.documentElement;
  if (root.scrollWidth !== width) out.push(`page is ${root.scrollWidth} px wide in a ${width} px window`);
  for (const el of document.body.querySelectorAll('*')) {
    if (el.closest('script, style, select, datalist')) continue;
    const r = el.getBoundingClientRect();
    if (r.width && r.height && (r.left < -0.5 || r.right > width + 0.5)) out.push(`${name(el)} spans ${Math.round(r.left)}..${Math.round(r.right)}`);
  }
  for (const el of document.querySelectorAll(controls)) {
    const style = getComputedStyle(el);
    if (style.display === 'none' || style.visibility !== 'visible' || !el.getClientRects().length) continue;
    // An input that stands behind its label, which the user clicks instead.
    if (el.labels?.length && el.offsetWidth <= 1 && el.offsetHeight <= 1) continue;
    for (const block of ['start', 'center', 'end']) {
      el.scrollIntoView({ block, inline: 'nearest' });
      // Each line of a wrapped link on its own.
      for (const r of el.getClientRects()) {
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        if (!hit || !(hit === el || el.contains(hit))) out.push(`${name(el)} at the ${block}: covered by ${hit ? name(hit) : 'nothing'}`);
      }
    }
  }
  window.scrollTo(0, 0);
  return out;
}

test('from 320 px up nothing is wider than the window and no control is covered', async t => {
  const wrong = [];
  for (const width of [320, 390, 900]) {
    for (const [theme, skin] of VIEWS) {
      const page = await open(t, width, theme, skin);
      wrong.push(...(await page.evaluate(problems, CONTROLS)).map(p => `${width} px ${theme}${skin ? '' : ' without skin layer'}: ${p}`));
    }
  }
  assert.deepEqual(wrong, []);
});

test('at every width the skin picker stands in the header, in the flow of the page', async t => {
  for (const width of [320, 900, 901, 1280, 1920]) {
    const page = await open(t, width, 'rainbow', true);
    const got = await page.evaluate(() => {
      const picker = document.getElementById('skin-picker');
      const header = document.querySelector('header').getBoundingClientRect(), r = picker.getBoundingClientRect();
      return { position: getComputedStyle(picker).position, inside: r.top >= header.top && r.bottom <= header.bottom };
    });
    assert.deepEqual(got, { position: 'static', inside: true }, `${width} px`);
  }
});

test('below 480 px the equalizer stands in two rows of five bands, and the pads in two columns below 560 px', async t => {
  for (const [width, eqRows, padColumns] of [[320, 2, 2], [480, 2, 2], [481, 1, 2], [561, 1, 4], [1280, 1, 4]]) {
    const page = await open(t, width, 'rainbow', true);
    const got = await page.evaluate(() => {
      const count = (sel, key) => new Set([...document.querySelectorAll(sel)].map(e => Math.round(e.getBoundingClientRect()[key]))).size;
      return { eqRows: count('.eq input', 'top'), padColumns: count('.pad', 'left') };
    });
    assert.deepEqual(got, { eqRows, padColumns }, `${width} px`);
  }
});
