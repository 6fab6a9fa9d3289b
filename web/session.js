// The Media Session: the system's media keys and panel. It names the current entry, follows the
// status, tells where in the track the element is, and hands the media keys to the transport.
import { decks } from './engine.js';
import { currentEntry } from './store.js';

// The skin photo as shown, for artwork: the skin layer puts url('ADDRESS') in --skin-img.
function skinPhoto() {
  const m = /^url\('(.*)'\)$/.exec(document.documentElement.style.getPropertyValue('--skin-img').trim());
  return m ? [{ src: new URL(m[1], location.href).href, type: 'image/jpeg' }] : [];
}

// What the system's panel shows for the current entry.
// An entry without a title is named as its item shows it: the file name without its extension.
export const describe = e => ({ title: e.title || e.name.replace(/\.[^.]*$/, '') || e.name, artist: e.artist || '', album: e.album || 'Lagoon 07' });

export const playbackState = s => (s.loaded === null ? 'none' : !s.paused && s.status !== 'failed' ? 'playing' : 'paused');

export function mediaSession(store, { actions, seekTo, seekBy, known }) {
  const session = navigator.mediaSession;
  if (!session) return;

  let said = null, art = '';
  // Named once something was loaded; again when the entry, its tags or the skin photo change.
  function name(s) {
    const e = currentEntry(s);
    const photo = skinPhoto();
    const key = e && JSON.stringify([describe(e), photo, e.art]);
    if (!e || s.command.n === 0 || key === said) return;
    said = key;
    // A library entry's cover, where it has one, stands for the photo.
    session.metadata = new MediaMetadata({ ...describe(e), artwork: e.art ? [{ src: e.art }] : photo });
  }
  // Only a change of the entries, the mark or the first start can rename; the photo is watched below.
  store.subscribe((s, before) => {
    if (s.entries !== before.entries || s.current !== before.current || (s.command.n === 0) !== (before.command.n === 0)) name(s);
    session.playbackState = playbackState(s);
  });
  // The skin layer changes the photo on its own: the artwork follows within a quarter second.
  setInterval(() => {
    const now = document.documentElement.style.getPropertyValue('--skin-img');
    if (now !== art) { art = now; name(store.get()); }
  }, 250);

  // Where in the track, for the system's panel; none while no duration is known.
  const position = () => {
    try {
      if (known()) {
        const el = decks.now;
        session.setPositionState({ duration: el.duration, playbackRate: el.playbackRate,
          position: Math.min(el.currentTime, el.duration) });
      } else session.setPositionState();
    } catch { /* a browser without position state */ }
  };
  ['durationchange', 'seeked', 'ratechange', 'play', 'pause', 'emptied'].forEach(type => decks.on(type, position));
  decks.onSwap(position);

  const handlers = {
    play: actions.play,
    pause: actions.pause,
    stop: actions.stop,
    previoustrack: actions.previous,
    nexttrack: actions.next,
    seekto: d => seekTo(d.seekTime),
    seekbackward: d => seekBy(-(d.seekOffset || 5)),
    seekforward: d => seekBy(d.seekOffset || 5),
  };
  for (const [action, handler] of Object.entries(handlers)) {
    try { session.setActionHandler(action, handler); } catch { /* an action this browser does not offer */ }
  }
}
