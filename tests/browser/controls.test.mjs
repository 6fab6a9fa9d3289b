// Controls that explain themselves: the equalizer's bands named with their unit and speaking and
// showing their gain, the binaural read-outs and a running beat retuned at once, the notes of the
// file row, the phone's compact transport and the tab's title while something plays.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openAudio, recordConnections, tone, fixtureFile, heard, FILES } from './audio-support.mjs';

const BANDS = ['31 Hz', '62 Hz', '125 Hz', '250 Hz', '500 Hz', '1 kHz', '2 kHz', '4 kHz', '8 kHz', '16 kHz'];
const long = () => Object.fromEntries(FILES.map((f, i) => [f, tone(8, 300 + 40 * i)]));

// Each band: its accessible name, its spoken value and its shown value, and whether that shows.
const bands = page => page.evaluate(() => [...document.querySelectorAll('.eq label')].map(l => {
  const input = l.querySelector('input'), db = l.querySelector('.db');
  return [input.getAttribute('aria-valuetext'), db.textContent, getComputedStyle(db).visibility === 'visible'];
}));

test('the equalizer: bands named in Hz and kHz, each speaks its gain and shows it on focus and hover, over a 0 dB line', async t => {
  const { page } = await openAudio(t, { autoplay: false });
  await page.waitForFunction(() => document.body.dataset.skin);
  const names = [];
  for (let i = 0; i < 10; i++) {
    const snapshot = await page.locator('.eq input').nth(i).ariaSnapshot();
    names.push(/slider "([^"]*)"/.exec(snapshot)?.[1]);
  }
  assert.deepEqual(names, BANDS);
  assert.deepEqual(await bands(page), BANDS.map(() => ['0 dB', '0 dB', false]));

  // Three steps up from the keyboard on 125 Hz, four down on 8 kHz.
  await page.focus('.eq label:nth-child(3) input');
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowUp');
  let got = await bands(page);
  assert.deepEqual(got[2], ['+3 dB', '+3 dB', true], 'focused, the band shows its gain');
  await page.focus('.eq label:nth-child(9) input');
  for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowDown');
  got = await bands(page);
  assert.deepEqual([got[2], got[8]], [['+3 dB', '+3 dB', false], ['-4 dB', '-4 dB', true]]);
  // Pointed at, a band shows its gain too.
  await page.evaluate(() => document.activeElement.blur());
  await page.hover('.eq label:nth-child(3)');
  assert.deepEqual((await bands(page))[2], ['+3 dB', '+3 dB', true]);
  // Reset speaks 0 dB again.
  await page.click('#eqReset');
  assert.deepEqual((await bands(page)).map(b => b.slice(0, 2)), BANDS.map(() => ['0 dB', '0 dB']));

  // The 0 dB line crosses every slider at its middle, where a thumb at 0 dB stands.
  const off = await page.evaluate(() => [...document.querySelectorAll('.eq label')].map(l => {
    const line = parseFloat(getComputedStyle(l, '::before').top) + l.getBoundingClientRect().top;
    const r = l.querySelector('input').getBoundingClientRect();
    return Math.abs(line - (r.top + r.height / 2));
  }));
  assert.ok(off.every(d => d <= 1.5), `line off the middle by ${off}`);
});

// The binaural generator's two ears as heard: the loudest frequency of each channel of its
// merger, read by analysers of the test's own.
function tapBinaural() {
  const merger = window.__links.filter(l => l.from instanceof ChannelMergerNode).at(-1).from;
  const ctx = merger.context, split = ctx.createChannelSplitter(2);
  merger.connect(split);
  window.__ears = [0, 1].map(ch => {
    const a = ctx.createAnalyser();
    a.fftSize = 32768;
    split.connect(a, ch);
    return a;
  });
}
const ears = page => page.evaluate(() => window.__ears.map(a => {
  const bins = new Float32Array(a.frequencyBinCount);
  a.getFloatFrequencyData(bins);
  let k = 1;
  for (let i = 1; i < bins.length - 1; i++) if (bins[i] > bins[k]) k = i;
  // Between the loudest bin and its neighbours, on a parabola through the three.
  const [l, c, r] = [bins[k - 1], bins[k], bins[k + 1]], shift = (l - r) / (2 * (l - 2 * c + r));
  return Math.round((k + shift) * a.context.sampleRate / a.fftSize);
}));
// What the ears hear once they hear `want`, or after `ms` what they last heard (a context that
// starts late under load is silent at first).
async function hear(page, want, ms = 10_000) {
  const deadline = Date.now() + ms;
  let got;
  do {
    await page.waitForTimeout(300);
    got = await ears(page);
  } while (got.join() !== want.join() && Date.now() < deadline);
  return got;
}

test('binaural: read-outs of carrier and beat, and a running beat retuned at once with its button', async t => {
  const { page } = await openAudio(t, { init: [recordConnections] });
  const shown = () => page.evaluate(() => ['carrier', 'beat'].map(id => [document.getElementById(id + 'Val').textContent,
    document.getElementById(id).getAttribute('aria-valuetext')]));
  assert.deepEqual(await shown(), [['200 Hz', '200 Hz'], ['10 Hz', '10 Hz']]);
  await page.click('#binBtn');
  await page.evaluate(tapBinaural);
  assert.deepEqual(await hear(page, [200, 210]), [200, 210]);

  await page.fill('#carrier', '400');
  await page.fill('#beat', '30');
  assert.deepEqual(await shown(), [['400 Hz', '400 Hz'], ['30 Hz', '30 Hz']]);
  assert.equal(await page.textContent('#binBtn'), 'Stop binaural 30Hz');
  assert.deepEqual(await hear(page, [400, 430], 1500), [400, 430], 'the running beat follows the sliders at once');

  await page.click('#binBtn');
  assert.equal(await page.textContent('#binBtn'), 'Start binaural');
  await page.click('#binBtn');
  assert.equal(await page.textContent('#binBtn'), 'Stop binaural 30Hz');
});

// Files as a drop carries them, built in the page: n small files named like tracks.
async function dropMany(page, count) {
  return page.evaluate(n => {
    const dt = new DataTransfer();
    for (let i = 0; i < n; i++) dt.items.add(new File([new Uint8Array(64)], `t${String(i).padStart(4, '0')}.mp3`, { type: 'audio/mpeg' }));
    const note = document.getElementById('fileNote');
    const t0 = performance.now();
    document.querySelector('.art').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    return new Promise(resolve => {
      const look = () => (/^Reading \d+ files…$/.test(note.textContent) ? resolve([note.textContent, performance.now() - t0])
        : performance.now() - t0 > 2000 ? resolve([note.textContent, Infinity]) : requestAnimationFrame(look));
      look();
    });
  }, count);
}

test('a drop says "Reading N files…" within 100 ms, then shows the entries', async t => {
  const { page } = await openAudio(t, { autoplay: false });
  await page.waitForFunction(() => document.body.dataset.skin);
  const [text, ms] = await dropMany(page, 2000);
  assert.equal(text, 'Reading 2000 files…');
  assert.ok(ms < 100, `the note came after ${ms} ms`);
  await page.waitForFunction(() => lagoon.state().entries.filter(e => e.kind === 'taken').length === 2000
    && document.querySelector('.playlist li.mine'), null, { timeout: 20000 });
  // A windowed list: the entries in view and a margin are elements, and it scrolls through all.
  const shown = await page.evaluate(() => {
    const list = document.querySelector('.playlist');
    return { items: list.children.length, rows: list.scrollHeight / list.querySelector('li.mine').offsetHeight, first: list.querySelector('li.mine').textContent };
  });
  assert.ok(shown.items < 100, `${shown.items} items drawn`);
  assert.ok(shown.rows > 1950, `room for ${shown.rows} rows`);
  assert.match(shown.first, /^▶ t0000/);
  await page.waitForFunction(() => !/^Reading/.test(document.getElementById('fileNote').textContent));
});

test('the note of skipped files goes with the files when they are cleared', async t => {
  const { page } = await openAudio(t, { autoplay: false });
  await page.setInputFiles('#file', [fixtureFile('ctl-a.mp3', tone(1)), fixtureFile('ctl-b.txt', 'not audio'), fixtureFile('ctl-c.jpg', 'no')]);
  await page.waitForFunction(() => document.getElementById('fileNote').textContent === '2 files skipped: not audio');
  await page.click('#clearMine');
  await page.waitForFunction(() => !document.querySelector('.playlist li.mine'));
  assert.equal(await page.textContent('#fileNote'), '');
  assert.equal(await page.isVisible('#fileNote'), false);
});

test('the tab reads "▶ Title — Artist" while something plays and the page\'s title otherwise', async t => {
  const { page } = await openAudio(t, { library: long() });
  const own = await page.title();
  assert.match(own, /^SONO_VU Reggae — /);
  await page.click('.playlist li:nth-child(2)');
  await heard(page);
  assert.equal(await page.title(), '▶ Dub Plate Special — King Echo');
  await page.click('#play');
  // The title follows the element's pause event, which comes a moment after its paused flag.
  await page.waitForFunction(want => audio.paused && document.title === want, own, { timeout: 5000 });
  assert.equal(await page.title(), own);
  await page.click('#play');
  await page.waitForFunction(want => document.title === want, '▶ Dub Plate Special — King Echo');
  // At its end the next entry plays, and the title follows it.
  await page.evaluate(() => { audio.currentTime = audio.duration - 0.2; });
  await page.waitForFunction(() => document.title === '▶ Palm Tree Radio — The Skylarks', null, { timeout: 5000 });
});

test('on a phone, scrolled to the playlist, the compact transport plays, pauses and skips', async t => {
  const { page, player } = await openAudio(t, { library: long(), open: false });
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(player.origin + '/');
  await page.waitForFunction(() => document.body.dataset.skin);
  await page.evaluate(() => document.querySelector('.playlist').scrollIntoView({ block: 'start' }));
  const bar = () => page.evaluate(() => [document.getElementById('miniPlay').textContent, document.getElementById('miniPlay').getAttribute('aria-label'),
    document.getElementById('miniTitle').textContent]);
  assert.deepEqual(await bar(), ['▶', 'Play', 'Island Morning — Kaya Roots']);
  await page.click('#miniPlay');
  await heard(page);
  assert.deepEqual(await bar(), ['⏸', 'Pause', 'Island Morning — Kaya Roots']);
  await page.click('#miniNext');
  await page.waitForFunction(() => /dub-plate-special/.test(audio.src) && !audio.paused);
  assert.deepEqual(await bar(), ['⏸', 'Pause', 'Dub Plate Special — King Echo']);
  await page.click('#miniPlay');
  // The bar follows the element's pause event.
  await page.waitForFunction(() => audio.paused && document.getElementById('miniPlay').textContent === '▶');
  assert.deepEqual(await bar(), ['▶', 'Play', 'Dub Plate Special — King Echo']);
  await page.click('#miniPrev');
  await page.waitForFunction(() => /island-morning/.test(audio.src));
  assert.equal((await bar())[2], 'Island Morning — Kaya Roots');
  // Still at the bottom of the window, the page where it was scrolled to.
  assert.ok(await page.evaluate(() => document.getElementById('mini').getBoundingClientRect().bottom <= innerHeight));
});
