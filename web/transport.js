// ---- transport ----
// The playing state follows audio's own events, whatever caused them. The skip buttons, the
// system's media controls and the keyboard work on the playlist as it stands when they are
// used, so entries added to the list later take part like the six of the markup.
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

// After the last entry comes the first. A picked file sits after the marked entry, as for
// auto-advance, so the next one is the entry after the mark.
function nextTrack() {
  const n = entries().length;
  if (n) playEntry((currentIndex() + 1) % n);
}

// More than 3 s in, back to the start of what is loaded; otherwise the entry before (the
// first stays first; before a picked file comes the marked entry).
function previousTrack() {
  if (audio.src && !audio.error && audio.currentTime > 3) {
    ensureCtx();
    ctx.resume();
    audio.currentTime = 0;
    startAudio();
  } else {
    const i = currentIndex();
    playEntry(picked ? i : Math.max(i - 1, 0));
  }
}

prevBtn.addEventListener('click', previousTrack);
nextBtn.addEventListener('click', nextTrack);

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

  // An entry's title and artist: its data-title and data-artist where it has them, else its
  // text, "▶ TITLE — ARTIST".
  function titleOf(li) {
    const [title, ...artist] = li.textContent.replace('▶ ', '').split(' — ');
    return { title: li.dataset.title || title, artist: li.dataset.artist || artist.join(' — ') };
  }

  function describe() {
    const li = entries()[currentIndex()];
    const about = picked ? { title: picked.name } : li ? titleOf(li) : null;
    if (about) session.metadata = new MediaMetadata({ ...about, album: 'Lagoon 07', artwork: skinPhoto() });
  }

  // A new source (an entry, its mirror copy, a picked file) starts loading.
  audio.addEventListener('loadstart', describe);
  // A new skin photo: the artwork follows once something is loaded.
  new MutationObserver(() => { if (audio.src) describe(); })
    .observe(document.documentElement, { attributes: true, attributeFilter: ['style'] });
  const follow = () => { session.playbackState = audio.paused || audio.error ? 'paused' : 'playing'; };
  ['play', 'playing', 'pause', 'error'].forEach(type => audio.addEventListener(type, follow));

  const actions = {
    play: () => { if (!playing) playBtn.click(); },
    pause: () => { if (playing) playBtn.click(); },
    stop: () => {
      if (playing) playBtn.click();
      if (audio.src && !audio.error) audio.currentTime = 0;
    },
    previoustrack: previousTrack,
    nexttrack: nextTrack,
  };
  for (const [action, handler] of Object.entries(actions)) {
    try { session.setActionHandler(action, handler); } catch (e) { /* an action this browser does not offer */ }
  }
})();

// ---- keyboard ----
(() => {
  // Every entry is in the tab order and plays with Enter or Space, also entries added later.
  const list = $('.playlist');
  const focusable = () => entries().forEach(li => { li.tabIndex = 0; });
  focusable();
  new MutationObserver(focusable).observe(list, { childList: true });
  list.addEventListener('keydown', e => {
    const li = e.target.closest('li');
    if (!li || e.ctrlKey || e.metaKey || e.altKey || (e.key !== 'Enter' && e.key !== ' ')) return;
    e.preventDefault();
    if (!e.repeat) playTrack(li);
  });

  // Page shortcuts; keys 1 to 8 belong to the dub pads.
  const SHORTCUTS = { ' ': () => playBtn.click(), k: () => playBtn.click(), n: nextTrack, p: previousTrack };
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
    const act = SHORTCUTS[e.key.length === 1 ? e.key.toLowerCase() : e.key];
    if (!act || ownsKey(e.target, e.key)) return;
    e.preventDefault();
    if (!e.repeat) act();
  });
})();
