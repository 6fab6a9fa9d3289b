// Without a mouse: Tab walks the controls in the order they are seen, the focused one always shows
// a ring, and the play button, the pads, an entry and both selectors work from the keyboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharePlayer } from './harness.mjs';

const shared = sharePlayer();

async function open(t, { width = 1280, theme = 'rainbow', skin = true } = {}) {
  const context = await shared.browser.newContext({ viewport: { width, height: 800 } });
  t.after(() => context.close());
  const page = await context.newPage();
  await page.goto(`${shared.player.origin}/?theme=${theme}&skin=vinyl-05`);
  await page.waitForFunction(() => document.body.dataset.skin === 'vinyl-05');
  if (!skin) await page.evaluate(() => { document.getElementById('mp3-skin-css').disabled = true; });
  return page;
}

// The focused element: a name, its box in page coordinates, the part of the page it sits in, and
// its ring.
const focused = () => {
  const el = document.activeElement;
  if (!el || el === document.body) return null;
  const r = el.getBoundingClientRect(), cs = getComputedStyle(el);
  const parts = [document.querySelector('header'), ...document.querySelectorAll('main > section'), document.querySelector('footer'), document.getElementById('skin-picker')];
  return {
    name: el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + (el.className && typeof el.className === 'string' ? '.' + el.className.trim().replace(/\s+/g, '.') : '')
      + (el.textContent.trim() ? ` "${el.textContent.trim().slice(0, 20)}"` : ''),
    top: r.top + scrollY, bottom: r.bottom + scrollY, left: r.left, right: r.right,
    part: parts.findIndex(p => p && p.contains(el)),
    ring: cs.outlineStyle !== 'none' && parseFloat(cs.outlineWidth) >= 2,
  };
};

// Tab from the top of the page until the focus leaves the page or comes round again.
async function walk(page) {
  await page.evaluate(() => { document.activeElement?.blur(); window.scrollTo(0, 0); });
  const order = [];
  for (let i = 0; i < 200; i++) {
    await page.keyboard.press('Tab');
    const f = await page.evaluate(focused);
    if (!f || (order.length && f.name === order[0].name && f.top === order[0].top)) break;
    order.push(f);
  }
  return order;
}

// b comes before a to the eye: above it, or beside it on its left.
const seenBefore = (b, a) => b.bottom <= a.top + 2 || (b.top < a.bottom && a.top < b.bottom && b.right <= a.left + 2);

test('Tab reaches every control in the order they are seen, and each shows its focus ring', async t => {
  const wrong = [];
  for (const view of [{ width: 390 }, { width: 1280 }, { width: 390, theme: 'vintage-radio', skin: false }]) {
    const page = await open(t, view);
    const order = await walk(page);
    const label = `${view.width} px ${view.theme || 'rainbow'}`;
    const tabbable = await page.evaluate(() => [...document.querySelectorAll('button, input, select, a[href], [tabindex]:not([tabindex="-1"])')]
      .filter(e => !e.disabled && e.getClientRects().length).length);
    if (order.length < tabbable) wrong.push(`${label}: Tab reached ${order.length} of ${tabbable} controls`);
    order.forEach((f, i) => {
      if (!f.ring) wrong.push(`${label}: ${f.name} shows no focus ring`);
      const prev = order[i - 1];
      if (!prev) return;
      // Side by side, the panels are read one after the other; within one part, as seen.
      if (f.part < prev.part) wrong.push(`${label}: ${f.name} after ${prev.name}, from a part of the page before it`);
      else if (f.part === prev.part && seenBefore(f, prev)) wrong.push(`${label}: ${f.name} after ${prev.name}, though it stands before it`);
    });
  }
  assert.deepEqual(wrong, []);
});

// Presses Tab until the element that matches selector has the focus.
async function tabTo(page, selector) {
  for (let i = 0; i < 200; i++) {
    await page.keyboard.press('Tab');
    if (await page.evaluate(s => document.activeElement?.matches(s), selector)) return;
  }
  assert.fail(`Tab never reaches ${selector}`);
}

// Counts the clicks that reach an element, from whatever source.
const countClicks = (page, selector) => page.evaluate(s => {
  window.__clicks = 0;
  document.querySelector(s).addEventListener('click', () => { window.__clicks++; });
}, selector);
const clicks = page => page.evaluate(() => window.__clicks);

test('the play button and a pad work from the keyboard, the pad showing its pressed look while held', async t => {
  const page = await open(t);
  await countClicks(page, '#play');
  await tabTo(page, '#play');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Space');
  assert.equal(await clicks(page), 2, 'Enter and Space each press the play button');

  await countClicks(page, '.pad');
  await tabTo(page, '.pad');
  await page.keyboard.down('Space');
  const look = await page.evaluate(() => {
    const pad = document.querySelector('.pad');
    const probe = document.createElement('i');
    probe.style.color = getComputedStyle(document.body).getPropertyValue('--a');
    document.body.append(probe);
    const a = getComputedStyle(probe).color;
    probe.remove();
    return [getComputedStyle(pad).backgroundColor === a, getComputedStyle(pad).color];
  });
  await page.keyboard.up('Space');
  assert.deepEqual(look, [true, 'rgb(255, 255, 255)'], 'held down, the pad shows the accent ground');
  await page.keyboard.press('Enter');
  assert.equal(await clicks(page), 2, 'Space and Enter each press the pad');
});

test('the theme and skin selectors change with the arrow keys', async t => {
  const page = await open(t);
  await tabTo(page, '#theme');
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.evaluate(() => document.body.dataset.theme), 'candy');
  await tabTo(page, '#skin-select');
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction(() => document.body.dataset.skin === 'stainless-01');
  assert.equal(await page.evaluate(() => localStorage.getItem('mp3-skin:/')), 'stainless-01');
});

test('a playlist entry takes the focus and plays with Enter', async t => {
  const page = await open(t);
  await tabTo(page, '.playlist li:nth-child(3) > .entry');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.querySelector('.playlist li.on') === document.querySelector('.playlist li:nth-child(3)')), true);
});
