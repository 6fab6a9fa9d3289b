// The transport row and what sits with it: the play button, the skip buttons, the seek bar and
// its times, speed, volume and mute. The button shows the store's status; the rest asks the
// store or moves within what the audio element that plays now has loaded.
import { $, $$, clock } from './dom.js';
import { decks, wake, setLevel } from './engine.js';

import { sounding } from './store.js';

export function transport(store) {
  const playBtn = $('#play');
  const [prevBtn, nextBtn] = $$('.transport > .btn');

  let shown = null;
  function showPlaying(s) {
    const on = sounding(s);
    if (on === shown) return;
    shown = on;
    playBtn.textContent = on ? '⏸' : '▶';
    playBtn.setAttribute('aria-label', on ? 'Pause' : 'Play');
  }

  const actions = {
    toggle() { wake(); store.dispatch({ type: 'toggle' }); },
    play() { wake(); store.dispatch({ type: 'resume' }); },
    pause() { store.dispatch({ type: 'pause' }); },
    next() { wake(); store.dispatch({ type: 'next' }); },
    previous() { wake(); store.dispatch({ type: 'previous', at: decks.now.src && !decks.now.error ? decks.now.currentTime : 0 }); },
    stop() {
      store.dispatch({ type: 'pause' });
      if (decks.now.src && !decks.now.error) decks.now.currentTime = 0;
    },
  };
  playBtn.addEventListener('click', actions.toggle);
  prevBtn.addEventListener('click', actions.previous);
  nextBtn.addEventListener('click', actions.next);

  // ---- seek bar and times ----
  // The bar follows the playing element four times a second and after every seek; with no duration known
  // (nothing loaded, still loading, a stream) it is disabled and both times read 00:00.
  const seekBar = $('#seek'), elapsedOut = $('#elapsed'), totalOut = $('#total');
  const known = () => isFinite(decks.now.duration) && decks.now.duration > 0;
  // Only what changed is written: paused, the bar and its times stand as they are shown.
  let shownMax = null, shownAt = null;
  const put = (el, text) => { if (el.textContent !== text) el.textContent = text; };
  function showTime() {
    const on = known(), at = decks.now.currentTime;
    const max = on ? decks.now.duration : 0, value = on ? at : 0;
    const elapsed = clock(at), total = clock(decks.now.duration), said = elapsed + ' of ' + total;
    if (seekBar.disabled !== !on) seekBar.disabled = !on;
    if (max !== shownMax || value !== shownAt) {
      shownMax = max;
      shownAt = value;
      seekBar.max = max;
      seekBar.value = value;
    }
    put(elapsedOut, elapsed);
    put(totalOut, total);
    if (seekBar.getAttribute('aria-valuetext') !== said) seekBar.setAttribute('aria-valuetext', said);
  }
  setInterval(showTime, 250);
  ['seeked', 'durationchange', 'emptied'].forEach(type => decks.on(type, showTime));
  decks.onSwap(showTime);
  // Moves to second s of what is loaded, kept within the track.
  function seekTo(sec) {
    if (!known()) return;
    decks.now.currentTime = Math.min(Math.max(sec, 0), decks.now.duration);
    showTime();
  }
  const seekBy = sec => seekTo(decks.now.currentTime + sec);
  seekBar.addEventListener('input', () => seekTo(+seekBar.value));

  // ---- speed ----
  // Loading a new source resets the rate to the default one, so both follow the store.
  const speedIn = $('#speed');
  speedIn.addEventListener('input', () => store.dispatch({ type: 'speed', speed: +speedIn.value }));
  function showSpeed(s) {
    speedIn.value = s.speed;
    for (const el of decks.elements) el.defaultPlaybackRate = el.playbackRate = s.speed;
    $('#speedVal').textContent = s.speed.toFixed(2) + '×';
  }

  // ---- volume and mute ----
  // The elements take them for the tracks, the engine for the page's own voices.
  const volumeIn = $('#volume'), muteBtn = $('#mute');
  function showVolume(s) {
    volumeIn.value = s.volume;
    for (const el of decks.elements) {
      el.volume = s.volume / 100;
      el.muted = s.muted;
    }
    setLevel(s.muted ? 0 : s.volume / 100);
    muteBtn.textContent = s.muted ? '🔇' : '🔊';
    muteBtn.setAttribute('aria-label', s.muted ? 'Unmute' : 'Mute');
  }
  volumeIn.addEventListener('input', () => store.dispatch({ type: 'volume', volume: +volumeIn.value }));
  muteBtn.addEventListener('click', () => store.dispatch({ type: 'mute' }));

  function render(s, before) {
    showPlaying(s);
    if (!before || s.speed !== before.speed) showSpeed(s);
    if (!before || s.volume !== before.volume || s.muted !== before.muted) showVolume(s);
  }
  store.subscribe(render);
  render(store.get());

  return { actions, seekTo, seekBy, known, showTime };
}
