// One record of settings per page path: the theme last chosen comes back when the address names
// none (an address theme still wins), the keys of earlier versions are taken over once, and the
// address rewrite drops a launcher's key.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openAudio } from './audio-support.mjs';

const look = page => page.evaluate(() => ({ theme: document.body.dataset.theme, address: location.pathname + location.search,
  skin: document.body.dataset.skin || null }));

test('an address without theme or skin starts from the ones last chosen on that path; an address theme wins', async t => {
  const { page, player } = await openAudio(t, { open: false });
  await page.goto(player.origin + '/');
  assert.equal((await look(page)).theme, 'rainbow');
  await page.selectOption('#theme', 'dracula');
  await page.selectOption('#skin-select', 'brick-03');
  await page.waitForFunction(() => document.body.dataset.skin === 'brick-03');
  const cases = [
    ['/', { theme: 'dracula', address: '/?theme=dracula', skin: 'brick-03' }],
    ['/?demo', { theme: 'dracula', address: '/?theme=dracula&demo', skin: 'brick-03' }],
    ['/?theme=toy&key=K1', { theme: 'toy', address: '/?theme=toy', skin: 'brick-03' }],
    ['/', { theme: 'toy', address: '/?theme=toy', skin: 'brick-03' }],
    ['/?theme=plaid', { theme: 'plaid', address: '/?theme=plaid', skin: 'brick-03' }],
    ['/', { theme: 'toy', address: '/?theme=toy', skin: 'brick-03' }],
    ['/music/?key=K2&skin=wood-02', { theme: 'rainbow', address: '/music/?theme=rainbow', skin: 'wood-02' }],
  ];
  for (const [load, want] of cases) {
    await page.goto(player.origin + load);
    await page.waitForFunction(() => document.body.dataset.skin);
    assert.deepEqual(await look(page), want, load);
  }
});

test('the settings of an earlier version are taken over once and their keys removed', async t => {
  const { page, player } = await openAudio(t, { open: false });
  await page.addInitScript(() => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    localStorage.setItem('mp3-volume:/', '30');
    localStorage.setItem('mp3-muted:/', '1');
    localStorage.setItem('mp3-settings:/', JSON.stringify({ eq: [3, 0, 0, 0, 0, 0, 0, 0, 0, -3], speed: [1.5] }));
  });
  await page.goto(player.origin + '/');
  const state = () => page.evaluate(() => ({
    volume: +document.getElementById('volume').value, muted: audio.muted, speed: audio.playbackRate,
    eq: [...document.querySelectorAll('.eq input')].map(e => +e.value),
    keys: Object.keys(localStorage).sort(),
  }));
  const want = { volume: 30, muted: true, speed: 1.5, eq: [3, 0, 0, 0, 0, 0, 0, 0, 0, -3], keys: ['lagoon:/', 'mp3-skin:/'] };
  assert.deepEqual(await state(), want);
  await page.reload();
  assert.deepEqual(await state(), want);
});
