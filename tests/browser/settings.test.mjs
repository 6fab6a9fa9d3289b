// Remembered settings: the sliders a user sets come back after a reload, per page path, and Reset
// puts the equalizer's bands, and the gains of a running graph, back to 0 dB.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharePlayer } from './harness.mjs';

// Firefox puts the sliders' values of before a reload back behind the page's back, so that they
// and the page's own state disagree.

const shared = sharePlayer();

async function open(t, target) {
  const context = await shared.browser.newContext({ viewport: { width: 1280, height: 900 } });
  t.after(() => context.close());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(e.message));
  t.after(() => assert.deepEqual(errors, [], 'errors thrown on the page'));
  await page.goto(shared.player.origin + target);
  return page;
}

// The remembered sliders and what shows or follows them.
const state = page => page.evaluate(() => ({
  eq: [...document.querySelectorAll('.eq input')].map(e => +e.value),
  speed: +document.querySelector('#speed').value,
  speedVal: document.querySelector('#speedVal').textContent,
  fx: [...document.querySelectorAll('.fx')].map(e => [+e.value, e.nextElementSibling.textContent]),
  carrier: +document.querySelector('#carrier').value,
  beat: +document.querySelector('#beat').value,
}));

const DEFAULTS = {
  eq: Array(10).fill(0), speed: 1, speedVal: '1.00×',
  fx: [[30, '30%'], [45, '45%'], [60, '60%'], [75, '75%']], carrier: 200, beat: 10,
};
const SET = {
  eq: [6, -3, 0, 12, -12, 1, 2, 3, 4, 5], speed: 1.25, speedVal: '1.25×',
  fx: [[0, '0%'], [100, '100%'], [7, '7%'], [75, '75%']], carrier: 432, beat: 7,
};

// Moves every slider the way a user does, one input event per change.
async function setAll(page, s) {
  const eq = page.locator('.eq input');
  for (let i = 0; i < 10; i++) await eq.nth(i).fill(String(s.eq[i]));
  await page.locator('#speed').fill(String(s.speed));
  for (let i = 0; i < 4; i++) await page.locator('.fx').nth(i).fill(String(s.fx[i][0]));
  await page.locator('#carrier').fill(String(s.carrier));
  await page.locator('#beat').fill(String(s.beat));
}

test('the sliders a user sets survive a reload, each page path on its own, and the theme stays in the address', async t => {
  const page = await open(t, '/?theme=nord');
  assert.deepEqual(await state(page), DEFAULTS);
  await setAll(page, SET);
  await page.reload();
  assert.deepEqual(await state(page), SET);
  assert.equal(new URL(page.url()).search, '?theme=nord');
  // The playback rate follows the restored speed.
  assert.deepEqual(await page.evaluate(() => [audio.playbackRate, audio.defaultPlaybackRate]), [1.25, 1.25]);

  await page.goto(shared.player.origin + '/music?theme=toy');
  assert.deepEqual(await state(page), DEFAULTS);
  await page.goto(shared.player.origin + '/');
  assert.deepEqual(await state(page), SET);
});

test('storage that is refused or holds rubbish leaves the defaults, and the sliders still work', async t => {
  // Rubbish is stored once, before the first load; a refused storage stays refused.
  const once = value => `if (!sessionStorage.getItem('seeded')) { sessionStorage.setItem('seeded', '1'); localStorage.setItem('mp3-settings:/', ${JSON.stringify(value)}); }`;
  for (const { init, remembers } of [
    { init: `Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('denied', 'SecurityError'); } })`, remembers: false },
    { init: once('{not json'), remembers: true },
    { init: once(JSON.stringify({ eq: 'loud', speed: ['x'], fx: null, carrier: [1e9] })), remembers: true },
    { init: once('null'), remembers: true },
  ]) {
    const context = await shared.browser.newContext();
    t.after(() => context.close());
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', e => errors.push(e.message));
    await page.addInitScript(init);
    await page.goto(shared.player.origin + '/');
    assert.deepEqual(await state(page), DEFAULTS, init);
    await page.locator('#speed').fill('1.5');
    assert.equal(await page.evaluate(() => document.querySelector('#speedVal').textContent), '1.50×', init);
    // A working storage takes the new value in place of the rubbish.
    await page.reload();
    assert.equal((await state(page)).speed, remembers ? 1.5 : 1, init);
    assert.deepEqual(errors, [], `${init}: errors thrown on the page`);
  }
});

test('Reset beside the equalizer puts the bands and the running graph back to 0 dB, and is remembered', async t => {
  const page = await open(t, '/');
  await setAll(page, SET);
  await page.evaluate(() => ensureCtx());
  assert.deepEqual(await page.evaluate(() => eqNodes.map(f => f.gain.value)), SET.eq);
  const beside = await page.evaluate(() => document.querySelector('.eq').nextElementSibling.contains(document.querySelector('#eqReset')));
  assert.equal(beside, true, 'Reset follows the bands');
  await page.getByRole('button', { name: 'Reset', exact: true }).click();
  assert.deepEqual(await page.evaluate(() => eqNodes.map(f => f.gain.value)), Array(10).fill(0));
  await page.reload();
  // Only the bands go back; the other sliders keep what was set.
  assert.deepEqual(await state(page), { ...SET, eq: Array(10).fill(0) });
});
