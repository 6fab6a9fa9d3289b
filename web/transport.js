// ---- transport ----
// The playing state follows audio's own events, whatever caused them. Then the skip buttons,
// the seek bar and its times, volume and mute, the system's media controls and the keyboard.
// They work on the playlist as it stands when they are used, so entries added to the list
// later take part like the six of the markup.
const [prevBtn, nextBtn] = $$('.transport > .btn');
const entries = () => $$('.playlist li');
const currentIndex = () => entries().findIndex(li => li.classList.contains('on'));

audio.addEventListener('play', () => showPlaying(true));
audio.addEventListener('playing', () => showPlaying(true));
// Also the end of a track: audio pauses before it reports ended, so after the last entry
// the button offers to play it again.
audio.addEventListener('pause', () => showPlaying(false));

// Plays entry i (from 0) of the list as it stands.
function playEntry(i) {
  const li = entries()[i];
  if (li) playTrack(li);
}

// After the last entry comes the first.
function nextTrack() {
  const n = entries().length;
  if (n) playEntry((currentIndex() + 1) % n);
}

// More than 3 s in, back to the start of what is loaded; otherwise the entry before (the
// first stays first).
function previousTrack() {
  if (audio.src && !audio.error && audio.currentTime > 3) {
    ensureCtx();
    ctx.resume();
    audio.currentTime = 0;
    startAudio();
  } else {
    const i = currentIndex();
    playEntry(Math.max(i - 1, 0));
  }
}

prevBtn.addEventListener('click', previousTrack);
nextBtn.addEventListener('click', nextTrack);

// ---- seek bar and times ----
// The bar follows audio four times a second and after every seek; with no duration known
// (nothing loaded, still loading, a stream) it is disabled and both times read 00:00.
const seekBar = $('#seek'), elapsedOut = $('#elapsed'), totalOut = $('#total');
const known = () => isFinite(audio.duration) && audio.duration > 0;

function showTime() {
  const on = known(), at = audio.currentTime;
  seekBar.disabled = !on;
  seekBar.max = on ? audio.duration : 0;
  seekBar.value = on ? at : 0;
  elapsedOut.textContent = clock(at);
  totalOut.textContent = clock(audio.duration);
  seekBar.setAttribute('aria-valuetext', clock(at) + ' of ' + clock(audio.duration));
}
setInterval(showTime, 250);
['seeked', 'durationchange', 'emptied'].forEach(type => audio.addEventListener(type, showTime));

// Moves to second s of what is loaded, kept within the track.
function seekTo(s) {
  if (!known()) return;
  audio.currentTime = Math.min(Math.max(s, 0), audio.duration);
  showTime();
}
const seekBy = s => seekTo(audio.currentTime + s);
seekBar.addEventListener('input', () => seekTo(+seekBar.value));

// ---- volume and mute ----
// They act on the audio element, whose output feeds the graph, so the analyser sees them too.
// Both are remembered per page path, like the skin.
const volumeIn = $('#volume'), muteBtn = $('#mute');
const VOLUME_KEY = 'mp3-volume:' + location.pathname, MUTED_KEY = 'mp3-muted:' + location.pathname;

function showVolume() {
  audio.volume = volumeIn.value / 100;
  muteBtn.textContent = audio.muted ? '🔇' : '🔊';
  muteBtn.setAttribute('aria-label', audio.muted ? 'Unmute' : 'Mute');
}
function keepVolume() {
  showVolume();
  try {
    localStorage.setItem(VOLUME_KEY, volumeIn.value);
    localStorage.setItem(MUTED_KEY, audio.muted ? '1' : '0');
  } catch (e) { /* then the settings are not remembered */ }
}
// A range input keeps its value within 0 to 100 itself.
function setVolume(v) {
  volumeIn.value = v;
  keepVolume();
}
function toggleMute() {
  audio.muted = !audio.muted;
  keepVolume();
}
try {
  const v = localStorage.getItem(VOLUME_KEY);
  if (v !== null) volumeIn.value = v;
  audio.muted = localStorage.getItem(MUTED_KEY) === '1';
} catch (e) { /* start at full volume */ }
showVolume();
volumeIn.addEventListener('input', keepVolume);
muteBtn.addEventListener('click', toggleMute);

// ---- media session: the system's media keys and panel ----
// In a scope of its own, as is the keyboard below: only the names above are the page's.
(() => {
  const session = navigator.mediaSession;
  if (!session) return;

  // The skin photo as shown, for artwork: --skin-img holds url('ADDRESS').
  function skinPhoto() {
    const m = /^url\('(.*)'\)$/.exec(document.documentElement.style.getPropertyValue('--skin-img').trim());
    return m ? [{ src: new URL(m[1], location.href).href, type: 'image/jpeg' }] : [];
  }

  // An entry's title and artist: its data-title and data-artist where it has a title (a taken
  // file, whose tags may give no artist), else its text, "▶ TITLE — ARTIST".
  function titleOf(li) {
    if (li.dataset.title) return { title: li.dataset.title, artist: li.dataset.artist || '' };
    const [title, ...artist] = li.textContent.replace('▶ ', '').split(' — ');
    return { title, artist: artist.join(' — ') };
  }

  function describe() {
    const li = $('.playlist li.on');
    if (li) session.metadata = new MediaMetadata({ ...titleOf(li), album: 'Lagoon 07', artwork: skinPhoto() });
  }

  // A new source (an entry or its mirror copy) starts loading.
  audio.addEventListener('loadstart', describe);
  // The current entry learns its title or artist (a taken file's tags, read after it started).
  new MutationObserver(records => { if (records.some(r => r.target.classList.contains('on'))) describe(); })
    .observe($('.playlist'), { subtree: true, attributes: true, attributeFilter: ['data-title', 'data-artist'] });
  // A new skin photo: the artwork follows once something is loaded.
  new MutationObserver(() => { if (audio.src) describe(); })
    .observe(document.documentElement, { attributes: true, attributeFilter: ['style'] });
  const follow = () => { session.playbackState = audio.paused || audio.error ? 'paused' : 'playing'; };
  ['play', 'playing', 'pause', 'error'].forEach(type => audio.addEventListener(type, follow));
  // Where in the track, for the system's panel; none while no duration is known.
  const position = () => {
    try {
      if (known()) {
        session.setPositionState({ duration: audio.duration, playbackRate: audio.playbackRate,
          position: Math.min(audio.currentTime, audio.duration) });
      } else session.setPositionState();
    } catch (e) { /* a browser without position state */ }
  };
  ['durationchange', 'seeked', 'ratechange', 'play', 'pause', 'emptied'].forEach(type => audio.addEventListener(type, position));

  const actions = {
    play: () => { if (!playing) playBtn.click(); },
    pause: () => { if (playing) playBtn.click(); },
    stop: () => {
      if (playing) playBtn.click();
      if (audio.src && !audio.error) audio.currentTime = 0;
    },
    previoustrack: previousTrack,
    nexttrack: nextTrack,
    seekto: d => seekTo(d.seekTime),
    seekbackward: d => seekBy(-(d.seekOffset || 5)),
    seekforward: d => seekBy(d.seekOffset || 5),
  };
  for (const [action, handler] of Object.entries(actions)) {
    try { session.setActionHandler(action, handler); } catch (e) { /* an action this browser does not offer */ }
  }
})();

// ---- keyboard ----
(() => {
  // Every entry is in the tab order and plays with Enter or Space, also entries added later.
  const list = $('.playlist');
  entries().forEach(li => { li.tabIndex = 0; });
  new MutationObserver(changes => changes.forEach(c => c.addedNodes.forEach(n => {
    if (n.tagName === 'LI') n.tabIndex = 0;
  }))).observe(list, { childList: true });
  list.addEventListener('keydown', e => {
    // The entry itself, not a control inside it (a taken file's remove button).
    const li = e.target.closest('li');
    if (!li || e.target !== li || e.ctrlKey || e.metaKey || e.altKey || (e.key !== 'Enter' && e.key !== ' ')) return;
    e.preventDefault();
    if (!e.repeat) playTrack(li);
  });

  // Page shortcuts, each with whether holding the key repeats it; keys 1 to 8 belong to the dub pads.
  const SHORTCUTS = {
    ' ': [() => playBtn.click()], k: [() => playBtn.click()], n: [nextTrack], p: [previousTrack], m: [toggleMute],
    ArrowLeft: [e => seekBy(e.shiftKey ? -30 : -5), true], ArrowRight: [e => seekBy(e.shiftKey ? 30 : 5), true],
    Home: [() => seekTo(0)],
    ArrowUp: [() => setVolume(+volumeIn.value + 5), true], ArrowDown: [() => setVolume(+volumeIn.value - 5), true],
  };
  // On the seek bar itself the arrows seek as on the page, not by its 0.1 s step.
  const SEEK_KEYS = { ArrowLeft: -5, ArrowDown: -5, ArrowRight: 5, ArrowUp: 5 };
  seekBar.addEventListener('keydown', e => {
    const s = SEEK_KEYS[e.key];
    if (!s || e.ctrlKey || e.metaKey || e.altKey) return;
    e.preventDefault();
    seekBy(e.shiftKey ? 6 * s : s);
  });
  // Input types that a key press activates, like a button.
  const PRESSED = ['button', 'submit', 'reset', 'file', 'checkbox', 'radio', 'color', 'image'];
  const SLIDER_KEYS = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown'];

  // Whether the focused element does something with this key itself: then the page leaves it.
  function ownsKey(el, key) {
    if (el.isContentEditable || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT') return true;
    if (el.tagName === 'INPUT') {
      if (el.type === 'range') return SLIDER_KEYS.includes(key);
      return PRESSED.includes(el.type) ? key === ' ' || key === 'Enter' : true;
    }
    if (el.tagName === 'BUTTON' || el.tagName === 'SUMMARY') return key === ' ' || key === 'Enter';
    if (el.tagName === 'A') return key === 'Enter';
    return false;
  }

  document.addEventListener('keydown', e => {
    if (e.defaultPrevented || e.ctrlKey || e.metaKey || e.altKey) return;
    const [act, repeats] = SHORTCUTS[e.key.length === 1 ? e.key.toLowerCase() : e.key] || [];
    if (!act || ownsKey(e.target, e.key)) return;
    e.preventDefault();
    if (repeats || !e.repeat) act(e);
  });
})();
