// A browser with its default autoplay policy turns down the demo's start, which comes with
// no user gesture. The page must then show the truth: not playing, "▶". Every driver call
// on the page counts as a gesture, so until the refusal the page is driven and read only
// through a CDP session (navigation and Runtime.evaluate without a user gesture).
import test from 'node:test';
import assert from 'node:assert/strict';
import { openAudio, tone, state, heard, FILES } from './audio-support.mjs';

test('a refused start shows the play button, and the next press starts the track', async t => {
  const { page, player } = await openAudio(t, { library: { [FILES[0]]: tone(4) }, autoplay: false, open: false });
  const cdp = await page.context().newCDPSession(page);
  const read = async expression => {
    const { result, exceptionDetails } = await cdp.send('Runtime.evaluate', { expression, returnByValue: true, userGesture: false });
    if (exceptionDetails) throw new Error(exceptionDetails.text);
    return result.value;
  };
  await cdp.send('Page.enable');
  const loaded = new Promise(resolve => cdp.once('Page.loadEventFired', resolve));
  await cdp.send('Page.navigate', { url: player.origin + '/?demo' });
  await loaded;

  // The demo's playTrack shows "⏸" at once; the refusal then turns it back.
  const deadline = Date.now() + 20000;
  let seen;
  for (;;) {
    seen = await read(`({ line: !!document.getElementById('mp3prog'), src: audio.src, playing,
      button: document.getElementById('play').textContent, paused: audio.paused, time: audio.currentTime })`);
    if (seen.line && !seen.playing) break;
    assert.ok(Date.now() < deadline, 'the refused start still shows as playing: ' + JSON.stringify(seen));
    await new Promise(r => setTimeout(r, 100));
  }
  assert.equal(seen.button, '▶');
  assert.equal(seen.paused, true);
  assert.equal(seen.time, 0);
  assert.match(seen.src, /\/library\/island-morning-kaya-roots\.mp3$/);
  // The progress line, rewritten every 250 ms, tells the same.
  for (;;) {
    seen = await read(`({ line: document.getElementById('mp3prog').textContent,
      label: document.getElementById('play').getAttribute('aria-label'), session: navigator.mediaSession.playbackState })`);
    if (seen.line.startsWith('⏸')) break;
    assert.ok(Date.now() < deadline, 'the progress line still shows playing: ' + JSON.stringify(seen));
    await new Promise(r => setTimeout(r, 100));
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
