// A browser with its default autoplay policy turns down the demo's start, which comes with
// no user gesture. The page must then show the truth: not playing, "▶". Every evaluation the
// driver makes in the page counts as a gesture, so until the refusal the page is only loaded
// (a navigation gives no gesture) and read through what it logs: a script that runs before the
// page's own logs its state every 100 ms.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openAudio, tone, state, heard, FILES } from './audio-support.mjs';

const MARK = 'lagoon-state ';
function logState(mark) {
  setInterval(() => {
    if (typeof audio === 'undefined') return;
    console.log(mark + JSON.stringify({ line: document.getElementById('mp3prog')?.textContent ?? null, src: audio.src,
      playing, button: document.getElementById('play').textContent, paused: audio.paused, time: audio.currentTime,
      label: document.getElementById('play').getAttribute('aria-label'), session: navigator.mediaSession.playbackState }));
  }, 100);
}

test('a refused start shows the play button, and the next press starts the track', async t => {
  const { page, player } = await openAudio(t, { library: { [FILES[0]]: tone(4) }, autoplay: false, open: false });
  let latest = null;
  page.on('console', m => { if (m.text().startsWith(MARK)) latest = JSON.parse(m.text().slice(MARK.length)); });
  await page.addInitScript(`(${logState})(${JSON.stringify(MARK)})`);
  await page.goto(player.origin + '/?demo');
  const read = async () => { const was = latest; while (latest === was) await new Promise(r => setTimeout(r, 20)); return latest; };

  // The demo's playTrack shows "⏸" at once; the refusal then turns it back.
  const deadline = Date.now() + 20000;
  let seen;
  for (;;) {
    seen = await read();
    if (seen.line !== null && !seen.playing) break;
    assert.ok(Date.now() < deadline, 'the refused start still shows as playing: ' + JSON.stringify(seen));
  }
  assert.equal(seen.button, '▶');
  assert.equal(seen.paused, true);
  assert.equal(seen.time, 0);
  assert.match(seen.src, /\/library\/island-morning-kaya-roots\.mp3$/);
  // The progress line, rewritten every 250 ms, tells the same.
  for (;;) {
    seen = await read();
    if (seen.line.startsWith('⏸')) break;
    assert.ok(Date.now() < deadline, 'the progress line still shows playing: ' + JSON.stringify(seen));
  }
  assert.match(seen.line, /^⏸ PAUSED island-morning-kaya-roots\.mp3 · 00:00 \/ 00:0[04]$/);
  assert.equal(seen.label, 'Play');
  assert.notEqual(seen.session, 'playing');

  // A real press is a gesture: the same track starts and the context resumes.
  await page.click('#play');
  await heard(page);
  const s = await state(page);
  assert.equal(s.playing, true);
  assert.equal(s.button, '⏸');
  assert.equal(s.current, 1);
  assert.equal(await page.evaluate(() => ctx.state), 'running');
});
