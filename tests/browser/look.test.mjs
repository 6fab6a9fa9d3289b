// How the page looks and fits: nothing covers a control at any width or scroll position, the
// skin picker's "No photo", the demo line's symbols in the page's own font, the pads' key caps
// and what they do, touch targets of at least 24 px, and the compact transport on a phone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharePlayer } from './harness.mjs';
import { fixtureFile, tone } from './audio-support.mjs';

const shared = sharePlayer();

async function open(t, { width = 1280, height = 800, target = '/?theme=rainbow', ready = () => document.body.dataset.skin } = {}) {
  const context = await shared.browser.newContext({ viewport: { width, height } });
  t.after(() => context.close());
  const page = await context.newPage();
  page.on('pageerror', e => { console.error('page error:', e.message); });
  await page.goto(shared.player.origin + target);
  await page.waitForFunction(ready);
  return page;
}

// Whatever the page offers to click, type into or tab to; a file input is clicked through its label.
const CONTROLS = 'button, input, select, a[href], textarea, [tabindex], .playlist li, label[for]';

// At the top, the middle and the bottom of the page: every control whose centre is in the window
// must be what the window shows there. A control that has scrolled behind the compact transport
// at the window's bottom edge is off the page to the eye, like one below the window.
function covered(controls) {
  const name = el => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + (typeof el.className === 'string' && el.className.trim() ? '.' + el.className.trim().split(/\s+/).join('.') : '')
    + (el.textContent.trim() ? ` "${el.textContent.trim().slice(0, 20)}"` : '');
  const out = [];
  const bottom = document.documentElement.scrollHeight - innerHeight;
  const bar = document.getElementById('mini');
  for (const [where, y] of [['top', 0], ['middle', bottom / 2], ['bottom', bottom]]) {
    window.scrollTo(0, y);
    const edge = bar && getComputedStyle(bar).display !== 'none' ? bar.getBoundingClientRect().top : innerHeight;
    for (const el of document.querySelectorAll(controls)) {
      const style = getComputedStyle(el);
      if (style.display === 'none' || style.visibility !== 'visible' || !el.getClientRects().length) continue;
      if (el.labels?.length && el.offsetWidth <= 1 && el.offsetHeight <= 1) continue;
      for (const r of el.getClientRects()) {
        const x = r.left + r.width / 2, yc = r.top + r.height / 2;
        // Centres within a pixel of the window's edge are left out: the hit test rounds them out of it.
        if (yc < 1 || yc >= (bar?.contains(el) ? innerHeight : edge) - 1 || x < 1 || x >= innerWidth - 1) continue;
        const hit = document.elementFromPoint(x, yc);
        // A label's own control counts as the label.
        if (!hit || !(hit === el || el.contains(hit) || (el.control && el.control === hit))) out.push(`${name(el)} at the ${where}: covered by ${hit ? name(hit) : 'nothing'}`);
      }
    }
  }
  window.scrollTo(0, 0);
  return out;
}

test('from 320 to 1920 px, at the top, middle and bottom of the page, nothing covers a control', async t => {
  const wrong = [];
  for (const [width, height] of [[320, 640], [390, 844], [768, 1024], [1280, 720], [1366, 768], [1920, 1080]]) {
    for (const skin of [true, false]) {
      const page = await open(t, { width, height });
      if (!skin) await page.evaluate(() => { document.getElementById('mp3-skin-css').disabled = true; });
      wrong.push(...(await page.evaluate(covered, CONTROLS)).map(p => `${width}×${height}${skin ? '' : ' without skin layer'}: ${p}`));
    }
  }
  assert.deepEqual(wrong, []);
});

// What the page shows of the skin: [data-skin, --skin-img set, skin layer on, picker value, stored].
const skinState = page => page.evaluate(() => [document.body.dataset.skin ?? null,
  document.documentElement.style.getPropertyValue('--skin-img') !== '', !document.getElementById('mp3-skin-css').disabled,
  document.getElementById('skin-select').value, localStorage.getItem('mp3-skin:' + location.pathname)]);

test('"No photo" is the first choice: it takes photo and skin layer away, is remembered per path, and a skin brings both back', async t => {
  const page = await open(t, { target: '/?theme=nord&skin=brick-03' });
  assert.deepEqual(await page.evaluate(() => [...document.getElementById('skin-select').options].slice(0, 2).map(o => [o.value, o.text])),
    [['none', 'No photo'], ['cement-01', 'cement-01']]);
  await page.selectOption('#skin-select', 'none');
  assert.deepEqual(await skinState(page), [null, false, false, 'none', 'none']);
  // The theme as designed: nord's own page background and header, not the skin layer's.
  assert.deepEqual(await page.evaluate(() => [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.querySelector('header')).backgroundImage]),
    ['rgb(46, 52, 64)', 'none']);

  // A reload on the same path starts with no photo; another path keeps its own choice.
  await page.goto(shared.player.origin + '/?theme=nord');
  await page.waitForFunction(() => document.getElementById('skin-select'));
  assert.deepEqual(await skinState(page), [null, false, false, 'none', 'none']);
  await page.goto(shared.player.origin + '/other/?theme=nord');
  await page.waitForFunction(() => document.body.dataset.skin);
  assert.deepEqual(await skinState(page), ['vinyl-05', true, true, 'vinyl-05', 'vinyl-05']);

  // Undone by picking a skin, and by mp3ApplySkin, whose names behave as before.
  await page.goto(shared.player.origin + '/?theme=nord');
  await page.waitForFunction(() => document.getElementById('skin-select'));
  await page.selectOption('#skin-select', 'wood-02');
  await page.waitForFunction(() => document.body.dataset.skin === 'wood-02');
  assert.deepEqual(await skinState(page), ['wood-02', true, true, 'wood-02', 'wood-02']);
  await page.selectOption('#skin-select', 'none');
  await page.evaluate(() => window.mp3ApplySkin('none'));
  await page.waitForFunction(() => document.body.dataset.skin === 'vinyl-05');
  assert.deepEqual(await skinState(page), ['vinyl-05', true, true, 'vinyl-05', 'vinyl-05'], 'a name outside the catalogue is the default');
  assert.equal(await page.evaluate(() => window.MP3_SKINS.length), 100);

  // A skin named in the address wins over a stored "No photo"; a named non-skin is the default.
  await page.selectOption('#skin-select', 'none');
  for (const [query, want] of [['skin=copper-04', 'copper-04'], ['skin=none', 'vinyl-05']]) {
    await page.goto(shared.player.origin + '/?' + query);
    await page.waitForFunction(w => document.body.dataset.skin === w, want);
    assert.deepEqual(await skinState(page), [want, true, true, want, want], query);
    await page.selectOption('#skin-select', 'none');
  }
});

test('a photo that finishes loading after "No photo" was chosen shows nothing', async t => {
  const page = await open(t);
  await page.evaluate(() => {
    window.mp3ApplySkin('slate-02');
    document.getElementById('skin-select').value = 'none';
    document.getElementById('skin-select').dispatchEvent(new Event('change'));
  });
  await page.waitForTimeout(300);
  assert.deepEqual(await skinState(page), [null, false, false, 'none', 'none']);
});

// The width of text in a font stack, in a probe beside the demo line.
const widthIn = (page, sample, stack) => page.evaluate(([text, family]) => {
  const probe = document.createElement('span');
  probe.style.cssText = 'font-size:40px;white-space:pre';
  probe.style.fontFamily = family;
  probe.textContent = text;
  document.getElementById('mp3prog').after(probe);
  const w = probe.getBoundingClientRect().width;
  probe.remove();
  return w;
}, [sample, stack]);

test('the demo line draws its symbols with the page\'s own font, not a fallback', async t => {
  const page = await open(t, { target: '/?demo&theme=rainbow', ready: () => document.getElementById('mp3prog')?.textContent });
  const stack = await page.evaluate(() => getComputedStyle(document.getElementById('mp3prog')).fontFamily);
  assert.match(stack, /"Lagoon Glyphs"$/);
  // The line's own stack without the colour emoji fonts, so what the machine has installed does
  // not decide: ⏸, which no text font has, must then come from the page's font, whose symbols
  // are 1 em wide, and not from whatever font the system falls back to.
  const own = stack.replace(/"(Apple Color Emoji|Segoe UI Emoji|Noto Color Emoji)",\s*/g, '');
  const bare = own.replace(/,\s*"Lagoon Glyphs"$/, '');
  const inPageFont = await widthIn(page, '⏸', '"Lagoon Glyphs"');
  assert.equal(inPageFont, 40, 'in the page font');
  assert.notEqual(await widthIn(page, '⏸', bare), inPageFont, 'without the page font it falls back');
  assert.equal(await widthIn(page, '⏸', own), inPageFont, "in the demo line's stack");
});

test('each pad shows its key in a cap and what it does under its name', async t => {
  const page = await open(t);
  const pads = await page.evaluate(() => [...document.querySelectorAll('.pad')].map(pad => {
    const cap = pad.querySelector('kbd'), does = pad.querySelector('.does');
    const p = pad.getBoundingClientRect(), c = cap.getBoundingClientRect();
    return [pad.firstChild.textContent, cap.textContent, does.textContent, pad.getAttribute('aria-keyshortcuts'),
      // The cap stands inside the pad at its top right, and is drawn.
      c.top >= p.top && c.right <= p.right && c.right > p.left + p.width / 2 && c.bottom < p.top + p.height / 2 && c.width > 8 && getComputedStyle(cap).visibility === 'visible'];
  }));
  assert.deepEqual(pads, [
    ['OneDrop', '1', 'rhythm guide'], ['Dub', '2', 'echo throw'], ['Skank', '3', 'chop'], ['Echo', '4', 'tape echo'],
    ['Bass', '5', 'bass drop'], ['Horns', '6', 'horn stab'], ['Sunshine', '7', 'siren'], ['Island', '8', 'spring reverb'],
  ].map(([n, k, d]) => [n, k, d, k, true]));
  // The cap is not read out as part of the pad's name; the key is its shortcut.
  const snapshot = await page.locator('.pad').first().ariaSnapshot();
  assert.match(snapshot, /button "OneDrop rhythm guide/);
});

// What a finger presses: the controls, and the labels that stand in for file inputs.
const TARGETS = 'button, input, select, a[href], textarea, [tabindex], .playlist li, label.pick';

test('every control is at least 24 by 24 px, a taken file\'s remove button too', async t => {
  const wrong = [];
  for (const width of [390, 1366]) {
    const page = await open(t, { width });
    await page.setInputFiles('#file', [fixtureFile('look-a.mp3', tone(1))]);
    await page.waitForSelector('li.mine .rm');
    wrong.push(...await page.evaluate(controls => [...document.querySelectorAll(controls)].flatMap(el => {
      const r = el.getBoundingClientRect();
      if (!r.width || getComputedStyle(el).visibility !== 'visible' || (el.labels?.length && r.width <= 1)) return [];
      // Links inside a sentence are sized by their line, which WCAG leaves out.
      if (el.tagName === 'A') return [];
      return r.width < 24 || r.height < 24 ? [`${innerWidth} px: ${el.tagName.toLowerCase()}#${el.id}.${el.className} is ${r.width.toFixed(0)}×${r.height.toFixed(0)}`] : [];
    }), TARGETS));
  }
  assert.deepEqual(wrong, []);
});

test('on a phone the compact transport stays at the bottom of the window while the page scrolls to the playlist', async t => {
  const page = await open(t, { width: 390, height: 844 });
  const bar = () => page.evaluate(() => {
    const r = document.getElementById('mini').getBoundingClientRect();
    return { display: getComputedStyle(document.getElementById('mini')).display, bottom: Math.round(innerHeight - r.bottom), inView: r.top >= 0 && r.bottom <= innerHeight,
      buttons: [...document.querySelectorAll('#mini button')].map(b => b.getAttribute('aria-label')) };
  });
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
  let got = await bar();
  assert.equal(got.display, 'flex');
  assert.ok(got.inView && got.bottom <= 1, `mid-page, at the bottom edge: ${JSON.stringify(got)}`);
  assert.deepEqual(got.buttons, ['Previous track', 'Play', 'Next track']);
  // At the playlist, the page's end, it stands in its own place after the footer, still in view.
  await page.evaluate(() => document.querySelector('.playlist').scrollIntoView({ block: 'start' }));
  got = await bar();
  assert.ok(got.inView, `at the playlist: ${JSON.stringify(got)}`);
  assert.ok(await page.evaluate(() => document.getElementById('mini').getBoundingClientRect().top >= document.querySelector('footer').getBoundingClientRect().bottom - 1
    || document.querySelector('.playlist li:last-child').getBoundingClientRect().bottom <= document.getElementById('mini').getBoundingClientRect().top),
  'the last entry is not under it');
  // Wider than a phone it is not shown.
  await page.setViewportSize({ width: 601, height: 844 });
  assert.equal((await bar()).display, 'none');
});
