// Shuffle, repeat and the arranged queue on the page served by the real binary: the buttons and
// the keys S and R, what follows at the list's ends under each repeat mode, a shuffled round,
// demo mode under "Repeat: one", and moving entries by keyboard, by drag and drop and by the
// entry menu's "Play next".
import test from 'node:test';
import assert from 'node:assert/strict';
import { openAudio, tone, FILES } from './audio-support.mjs';

const short = (seconds = 1) => Object.fromEntries(FILES.map((f, i) => [f, tone(seconds, 300 + 40 * i)]));

// The state as the store holds it, with the entries as their file names' numbers (1 to 6).
const read = page => page.evaluate(() => {
  const s = lagoon.state(), no = id => s.entries.findIndex(e => e.id === id) + 1;
  const names = s.entries.map(e => e.name);
  return {
    order: names, current: names[no(s.current) - 1], status: s.status, repeat: s.repeat, shuffle: s.shuffle,
    pressed: document.getElementById('shuffle').getAttribute('aria-pressed'),
    repeatName: document.getElementById('repeat').getAttribute('aria-label'),
    button: document.getElementById('play').textContent,
  };
});
const idOf = (page, file) => page.evaluate(f => lagoon.state().entries.find(e => e.name === f).id, file);
const play = async (page, file) => {
  const id = await idOf(page, file);
  await page.evaluate(entry => lagoon.itemOf(entry).click(), id);
};
// Every entry that starts, by file name, in window.__started.
function recordStarts() {
  window.__started = [];
  addEventListener('DOMContentLoaded', () => {
    let last = null;
    lagoon.subscribe(s => {
      if (s.command.n !== last && s.command.what === 'load') {
        window.__started.push(s.entries.find(e => e.id === s.command.id).name);
      }
      last = s.command.n;
    });
  });
}

test('the Shuffle and Repeat buttons and the keys S and R say what they are set to', async t => {
  const { page } = await openAudio(t, { library: short() });
  let s = await read(page);
  assert.deepEqual([s.pressed, s.repeatName, s.shuffle, s.repeat], ['false', 'Repeat: off', false, 'off']);
  const glyph = () => page.evaluate(() => ['off', 'one'].map(c => getComputedStyle(document.querySelector('#repeat .' + c)).display !== 'none'));
  assert.deepEqual(await glyph(), [true, false], 'off: the glyph is struck through');

  await page.click('#shuffle');
  assert.deepEqual([(await read(page)).pressed, (await read(page)).shuffle], ['true', true]);
  await page.keyboard.press('s');
  assert.deepEqual([(await read(page)).pressed, (await read(page)).shuffle], ['false', false]);

  const names = [];
  await page.click('#repeat');
  names.push((await read(page)).repeatName);
  assert.deepEqual(await glyph(), [false, false], 'all: the plain glyph');
  await page.keyboard.press('r');
  names.push((await read(page)).repeatName);
  assert.deepEqual(await glyph(), [false, true], 'one: the glyph with its 1');
  await page.keyboard.press('R');
  names.push((await read(page)).repeatName);
  assert.deepEqual(names, ['Repeat: all', 'Repeat: one', 'Repeat: off']);
  s = await read(page);
  assert.equal(s.repeat, 'off');

  // A text field keeps its letters.
  await page.focus('#untagged');
  await page.keyboard.press('s');
  await page.keyboard.press('r');
  s = await read(page);
  assert.deepEqual([s.shuffle, s.repeat], [false, 'off']);
});

test('at the list\'s end: repeat off stops, repeat all wraps, repeat one plays the entry again', async t => {
  const { page } = await openAudio(t, { library: short(1) });
  await play(page, FILES[5]);
  await page.waitForFunction(() => lagoon.state().status === 'ended');
  let s = await read(page);
  assert.deepEqual([s.current, s.button], [FILES[5], '▶'], 'off: the list stops at its last entry');

  await page.click('#repeat');
  await play(page, FILES[5]);
  await page.waitForFunction(f => lagoon.state().entries.find(e => e.id === lagoon.state().current).name === f && lagoon.state().status === 'playing', FILES[0]);
  s = await read(page);
  assert.equal(s.repeatName, 'Repeat: all');

  await page.click('#repeat');
  await page.evaluate(() => { window.__ends = 0; audio.addEventListener('ended', () => window.__ends++); });
  await play(page, FILES[2]);
  await page.waitForFunction(() => window.__ends >= 2 && lagoon.state().status === 'playing', null, { timeout: 15000 });
  s = await read(page);
  assert.deepEqual([s.current, s.repeatName], [FILES[2], 'Repeat: one'], 'one: the same entry again and again');
  // Asked for, the next entry comes all the same.
  await page.keyboard.press('n');
  await page.waitForFunction(f => lagoon.state().entries.find(e => e.id === lagoon.state().current).name === f, FILES[3]);
});

test('shuffled, every entry plays once before the round ends; ⏮ goes back through them; off keeps the current one', async t => {
  // Entries long enough that the one gone back to is still playing at the next press of ⏮,
  // however slowly a loaded machine passes the presses on.
  const { page } = await openAudio(t, { library: short(2), init: [recordStarts] });
  await page.click('#shuffle');
  await page.click('#play');
  await page.waitForFunction(() => window.__started.length === 6 && lagoon.state().status === 'ended', null, { timeout: 40000 });
  const started = await page.evaluate(() => window.__started);
  assert.equal(started[0], FILES[0], 'what was marked plays first');
  assert.deepEqual([...started].sort(), [...FILES].sort(), `each once: ${started}`);
  // Repeat off: nothing after the round.
  await page.waitForTimeout(400);
  assert.equal((await page.evaluate(() => window.__started)).length, 6);

  await page.click('.transport > .btn[aria-label="Previous track"]');
  await page.waitForFunction(f => lagoon.state().entries.find(e => e.id === lagoon.state().current).name === f, started[4]);
  await page.click('.transport > .btn[aria-label="Previous track"]');
  await page.waitForFunction(f => lagoon.state().entries.find(e => e.id === lagoon.state().current).name === f, started[3]);

  await page.click('#shuffle');
  let s = await read(page);
  assert.deepEqual([s.shuffle, s.current], [false, started[3]]);
  await page.keyboard.press('n');
  const next = FILES[(FILES.indexOf(started[3]) + 1) % 6];
  await page.waitForFunction(f => lagoon.state().entries.find(e => e.id === lagoon.state().current).name === f, next);
});

test('demo mode starts as Repeat: one, shown on the button; changed, the list goes on', async t => {
  const { page } = await openAudio(t, { library: short(1), query: '?demo' });
  assert.equal((await read(page)).repeatName, 'Repeat: one', 'from the first moment');
  await page.evaluate(() => { window.__ends = 0; audio.addEventListener('ended', () => window.__ends++); });
  await page.waitForFunction(() => window.__ends >= 2 && lagoon.state().status === 'playing', null, { timeout: 15000 });
  let s = await read(page);
  assert.deepEqual([s.current, s.repeat], [FILES[0], 'one'], 'entry 1 again, as the button says');
  await page.click('#repeat');
  s = await read(page);
  assert.equal(s.repeatName, 'Repeat: off');
  await page.waitForFunction(f => lagoon.state().entries.find(e => e.id === lagoon.state().current).name === f, FILES[1], { timeout: 5000 });
  await page.click('.transport > .btn[aria-label="Next track"]');
  await page.waitForFunction(f => lagoon.state().entries.find(e => e.id === lagoon.state().current).name === f, FILES[2]);
});

test('entries move by Alt+arrows (announced), by drag and drop and to "Play next" from their menu', async t => {
  const { page } = await openAudio(t, { library: short(30), autoplay: false });
  const first = await idOf(page, FILES[0]);
  await page.evaluate(id => lagoon.itemOf(id).querySelector('.entry').focus(), first);
  await page.keyboard.down('Alt');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.up('Alt');
  let s = await read(page);
  assert.deepEqual(s.order, [FILES[1], FILES[2], FILES[0], FILES[3], FILES[4], FILES[5]]);
  assert.equal(await page.evaluate(() => document.getElementById('queueNews').textContent),
    'Island Morning — Kaya Roots moved to position 3 of 6');
  assert.equal(await page.evaluate(id => document.activeElement === lagoon.itemOf(id).querySelector('.entry'), first), true,
    'focus stays on the entry');
  assert.equal(await page.evaluate(() => document.querySelectorAll('.playlist li')[2].textContent.startsWith('▶ Island Morning')), true,
    'the list shows the order');
  await page.keyboard.down('Alt');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.up('Alt');
  assert.deepEqual((await read(page)).order.slice(0, 3), [FILES[1], FILES[0], FILES[2]]);

  // Drag entry 6 onto the first place.
  const last = await idOf(page, FILES[5]), top = await idOf(page, FILES[1]);
  await page.evaluate(([from, to]) => {
    const dt = new DataTransfer(), src = lagoon.itemOf(from), dst = lagoon.itemOf(to);
    src.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: dt }));
    dst.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: dt }));
    dst.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
    src.dispatchEvent(new DragEvent('dragend', { bubbles: true, dataTransfer: dt }));
  }, [last, top]);
  s = await read(page);
  assert.deepEqual(s.order, [FILES[5], FILES[1], FILES[0], FILES[2], FILES[3], FILES[4]]);

  // "Play next" from the menu of entry 5 puts it after the current entry (entry 1, now third),
  // and opening the menu plays nothing.
  const five = await idOf(page, FILES[4]);
  await page.evaluate(id => lagoon.itemOf(id).querySelector('.more').click(), five);
  assert.equal(await page.evaluate(() => document.querySelector('.entryMenu').hidden), false);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Play next');
  await page.keyboard.press('Enter');
  s = await read(page);
  assert.deepEqual(s.order, [FILES[5], FILES[1], FILES[0], FILES[4], FILES[2], FILES[3]]);
  assert.equal(s.current, FILES[0]);
  assert.notEqual(s.status, 'playing');
  assert.equal(await page.evaluate(() => document.querySelector('.entryMenu').hidden), true);
  assert.equal(await page.evaluate(id => document.activeElement === lagoon.itemOf(id).querySelector('.more'), five), true,
    'focus back on the menu button');
  // From the keyboard: Enter on the ⋯, down to "Move up", Enter.
  await page.keyboard.press('Enter');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  assert.deepEqual((await read(page)).order, [FILES[5], FILES[1], FILES[4], FILES[0], FILES[2], FILES[3]]);
  // Escape closes the menu and changes nothing.
  await page.keyboard.press('Enter');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.querySelector('.entryMenu').hidden), true);
  assert.deepEqual((await read(page)).order, [FILES[5], FILES[1], FILES[4], FILES[0], FILES[2], FILES[3]]);
  // On a focused entry Shift+F10 opens its menu; the focus comes back to the entry.
  const three = await idOf(page, FILES[2]);
  await page.evaluate(id => lagoon.itemOf(id).querySelector('.entry').focus(), three);
  await page.keyboard.down('Shift');
  await page.keyboard.press('F10');
  await page.keyboard.up('Shift');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Play next');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  assert.deepEqual((await read(page)).order, [FILES[5], FILES[1], FILES[4], FILES[0], FILES[3], FILES[2]], 'Move down');
  assert.equal(await page.evaluate(id => document.activeElement === lagoon.itemOf(id).querySelector('.entry'), three), true);
  // The ⋯ stays out of the tab order: Tab goes on to the next entry.
  assert.equal(await page.evaluate(() => [...document.querySelectorAll('.playlist .more')].every(b => b.tabIndex === -1)), true);
});

test('a long list draws only the entries in view; an entry far down is drawn when asked for, moves, opens its menu, is marked and removed', async t => {
  const { page } = await openAudio(t, { library: short(30), autoplay: false });
  // 3000 library entries after the six, as a queue from the library would put them.
  await page.evaluate(() => {
    const entries = Array.from({ length: 3000 }, (_, i) => ({ id: 100000 + i, kind: 'library', name: `long-${i}.mp3`,
      url: '/music/' + (0x1000000000000000 + i).toString(16), title: `Long ${i}`, artist: 'Many', duration: 61 }));
    lagoon.dispatch({ type: 'queue', entries, play: false });
  });
  const list = () => page.evaluate(() => {
    const l = document.querySelector('.playlist'), lis = [...l.querySelectorAll('li:not(.gap)')];
    return { items: lis.length, first: lis[0].textContent, last: lis.at(-1).textContent, height: l.scrollHeight, row: lis[0].offsetHeight,
      on: l.querySelectorAll('li.on').length };
  });
  let now = await list();
  assert.ok(now.items < 100, `${now.items} items drawn`);
  assert.match(now.first, /^▶ Island Morning/);
  assert.ok(now.height > 3006 * now.row * 0.9, 'the list is as tall as all its entries');
  // Scrolled to its end, the last entries are drawn, with their durations.
  await page.evaluate(() => { const l = document.querySelector('.playlist'); l.scrollTop = l.scrollHeight; });
  await page.waitForFunction(() => [...document.querySelectorAll('.playlist li.mine')].at(-1).textContent.startsWith('▶ Long 2999 — Many'));
  assert.equal(await page.evaluate(() => [...document.querySelectorAll('.playlist li.mine')].at(-1).querySelector('.dur').textContent), '01:01');
  assert.ok((await list()).items < 100);
  await page.evaluate(() => { document.querySelector('.playlist').scrollTop = 0; });

  // Entry 1500 is drawn when asked for, in view, and moves by Alt+↓ with focus kept and the move said.
  const far = 100000 + 1500;
  const inView = id => page.evaluate(i => {
    const li = lagoon.itemOf(i), a = li.getBoundingClientRect(), b = li.parentElement.getBoundingClientRect();
    return li.isConnected && a.top >= b.top - 1 && a.bottom <= b.bottom + 1;
  }, id);
  assert.equal(await inView(far), true);
  await page.evaluate(i => lagoon.itemOf(i).querySelector('.entry').focus(), far);
  await page.keyboard.down('Alt');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.up('Alt');
  const at = id => page.evaluate(i => lagoon.state().entries.findIndex(e => e.id === i), id);
  assert.equal(await at(far), 1507);
  assert.equal(await page.evaluate(() => document.getElementById('queueNews').textContent), 'Long 1500 — Many moved to position 1508 of 3006');
  assert.equal(await page.evaluate(i => document.activeElement === lagoon.itemOf(i).querySelector('.entry'), far), true, 'focus stays on the entry');
  // Its menu: "Move up" puts it back, the focus goes back to its ⋯.
  await page.evaluate(i => lagoon.itemOf(i).querySelector('.more').click(), far);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  assert.equal(await at(far), 1506);
  assert.equal(await page.evaluate(i => document.activeElement === lagoon.itemOf(i).querySelector('.more'), far), true);

  // Marked while out of view, it shows as marked once drawn, and it alone.
  await page.evaluate(() => { document.querySelector('.playlist').scrollTop = 0; });
  await page.evaluate(i => { const s = lagoon.state(); lagoon.dispatch({ type: 'queue', entries: s.entries.filter(e => e.kind === 'library'), play: false, current: i }); }, 100000 + 2000);
  assert.equal((await list()).on, 0, 'entry 1 is no longer marked');
  assert.equal(await page.evaluate(i => { const li = lagoon.itemOf(i); return [li.classList.contains('on'), li.getAttribute('aria-current')]; }, 100000 + 2000).then(JSON.stringify), '[true,"true"]');
  assert.equal((await list()).on, 1);

  // Its ✕ removes it; the focus goes to the next entry's ✕.
  await page.evaluate(i => lagoon.itemOf(i).querySelector('.rm').click(), far);
  assert.equal(await at(far), -1);
  assert.equal(await page.evaluate(() => lagoon.state().entries.length), 3005);
  assert.equal(await page.evaluate(() => document.activeElement.closest('li')?.textContent.startsWith('▶ Long 1501')), true);
  // No file of the user's own: "Clear my files" has nothing to clear.
  assert.equal(await page.isVisible('#clearMine'), false);
});
