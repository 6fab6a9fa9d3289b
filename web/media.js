// The audio elements and the store: the element that plays now does what the store's latest
// command says, and every event of it goes back to the store as it happened. A shipped track
// that cannot be loaded is tried once more at the mirror before it counts as failed; a failed
// entry is said for a moment (SAY_FAILED), then the store's rules decide what follows.
//
// With two elements (deck.js) the other one readies what follows the loaded entry (handover.js
// says what and when); when the store then starts that entry, the readied element takes over at
// once instead of loading it, so one track runs into the next without a gap. The store is told
// of the end a moment early (LEAD), or when a crossfade begins, and the element going out plays
// out as the other comes in. This is the one place that hands over between the elements.
import { asDecks } from './deck.js';
import { upNext, preloadDue, fadeSpan } from './handover.js';

export const SAY_FAILED = 1200;
const EVENTS = ['loadstart', 'play', 'playing', 'pause', 'ended', 'emptied', 'error'];
// Within this many seconds of a hand-over, a timer starts it on time (the element's own time
// updates come four times a second or so).
const FADE_TIMER = 0.5;

// media: the decks of deck.js, or one HTMLMediaElement (or a stand-in with the same members),
// which then plays every entry itself; options.mirror: the origin that holds the shipped tracks
// too; options.before(): runs before each start (the audio graph); options.crossOrigin: whether
// sources are fetched with CORS; options.urlOf(entry): the address to load (a taken file's
// object URL is made when first needed); options.crossfade(incoming, outgoing, seconds): fades
// one element in and the other out (outgoing null: both at full level again).
export function bindMedia(store, media, { mirror = '', before = () => {}, crossOrigin = false, later = setTimeout,
  urlOf = e => e.url, crossfade = () => {} } = {}) {
  const decks = asDecks(media);
  let fellBack = false, loadedUrl = null;
  // What the standby element holds ({ id, url }) or null; the element going out, or null; what
  // follows the loaded entry, worked out once per change of what it depends on.
  let ready = null, fading = null, fadeTimer = null, next = { key: [], id: null };

  function start(el) {
    const p = el.play();
    // A start the browser refuses (no user gesture yet) leaves the element paused, and says so;
    // other rejections (a source replaced mid-start) change nothing.
    if (p && p.catch) p.catch(e => {
      if (e && e.name === 'NotAllowedError' && el.paused && el === decks.now) store.dispatch({ type: 'media', event: 'pause', paused: true });
    });
  }
  function setSource(el, url) {
    if (el.setAttribute) {
      if (crossOrigin) el.crossOrigin = 'anonymous';
      else el.removeAttribute('crossorigin');
    }
    el.src = url;
    el.loop = false;
  }
  function unload(el) {
    el.pause();
    el.removeAttribute('src');
    el.load();
  }

  decks.on('error', () => {
    const el = decks.now, s = store.get(), e = s.entries.find(x => x.id === s.loaded);
    // One switch to the mirror per start of a shipped track.
    if (e && e.kind === 'shipped' && mirror && !fellBack) {
      fellBack = true;
      if (el.dataset) el.dataset.fb = '1';
      el.src = mirror + '/' + e.url.replace(/^(\.\.\/)+/, '');
      start(el);
      return;
    }
    if (!e) return;
    store.dispatch({ type: 'media', event: 'error', paused: el.paused });
    const { plays, current } = store.get();
    later(() => store.dispatch({ type: 'failedShown', plays, id: current }), SAY_FAILED);
  });
  for (const type of EVENTS) {
    if (type !== 'error') decks.on(type, () => store.dispatch({ type: 'media', event: type, paused: decks.now.paused }));
  }
  for (const el of decks.elements) {
    // A readied source that fails is forgotten: its entry loads as any when its turn comes.
    el.addEventListener('error', () => { if (el === decks.standby && ready) ready = null; });
    // The element that faded out is done.
    el.addEventListener('ended', () => { if (el === fading) endFade(); });
  }
  for (const type of ['timeupdate', 'durationchange', 'seeked', 'ratechange']) decks.on(type, () => plan(store.get()));

  function endFade() {
    if (!fading) return;
    const out = fading;
    fading = null;
    out.pause();
    crossfade(decks.now, null, 0);
    plan(store.get());
  }

  // The readied element takes over: it plays, the one before it stops, or, at the end the
  // store was told of (ending), plays to its end: faded out, or under the first sound of the next.
  function handOver(url, ending, fade) {
    const out = decks.now;
    decks.swap();
    const el = decks.now;
    ready = null;
    fellBack = false;
    if (el.dataset) delete el.dataset.fb;
    loadedUrl = url;
    if (ending) {
      fading = out;
      const span = fadeSpan(out.duration, fade);
      crossfade(el, out, span && span.length ? Math.max(0, (out.duration - out.currentTime) / out.playbackRate) : 0);
    } else {
      out.pause();
      crossfade(el, null, 0);
    }
    start(el);
  }

  function carry(s, c) {
    // Whatever the store asks for next ends a crossfade that runs.
    if (fading && !c.ending) endFade();
    const el = decks.now;
    if (c.what === 'load') {
      const e = s.entries.find(x => x.id === c.id);
      before();
      const url = urlOf(e);
      if (ready && ready.id === c.id && ready.url === url && !decks.standby.error) {
        handOver(url, c.ending, s.crossfade);
        return;
      }
      fellBack = false;
      if (el.dataset) delete el.dataset.fb;
      loadedUrl = url;
      setSource(el, url);
      start(el);
    } else if (c.what === 'play') {
      before();
      start(el);
    } else if (c.what === 'pause') {
      el.pause();
    } else if (c.what === 'restart') {
      before();
      el.currentTime = 0;
      start(el);
    } else if (c.what === 'unload') {
      unload(el);
      loadedUrl = null;
    }
  }

  // Readies what follows in the standby element once it is due, lets go of what no longer
  // follows, and starts a crossfade when its moment has come.
  function plan(s) {
    const standby = decks.standby;
    if (!standby || fading) return;
    const el = decks.now, clock = { at: el.currentTime, duration: el.duration, rate: el.playbackRate };
    const due = preloadDue(clock, s.crossfade);
    clearTimeout(fadeTimer);
    // Far from the end with nothing readied there is nothing to do (and no rule to ask).
    if (!due && !ready) return;
    // An element on a loop (set from outside the page's own code) never ends: nothing follows it.
    const id = el.loop ? null : following(s);
    if (ready && ready.id !== id) {
      ready = null;
      unload(standby);
    }
    if (id !== null && !ready && due) {
      const url = urlOf(s.entries.find(x => x.id === id));
      ready = { id, url };
      standby.preload = 'auto';
      setSource(standby, url);
      standby.load();
    }
    const span = fadeSpan(clock.duration, s.crossfade);
    if (!span || !ready || el.paused || s.status !== 'playing' || clock.at >= clock.duration) return;
    const until = (span.start - clock.at) / clock.rate;
    if (until <= 0) end(s);
    // The timer trusts its own reckoning: an element's time may stand still between its updates.
    else if (until < FADE_TIMER) {
      const { plays } = s, readied = ready.id;
      fadeTimer = setTimeout(() => {
        const now = store.get();
        if (now.plays === plays && ready?.id === readied && !fading && !decks.now.paused) end(now);
      }, until * 1000);
    }
  }

  // Tells the store that the loaded entry ends now: what follows starts (its load command says
  // `ending`, and the readied element takes over while this one plays out).
  function end(s) {
    store.dispatch({ type: 'ending', plays: s.plays });
  }

  // upNext of the state, again only when what it reads has changed (with shuffle over a long
  // library it is not cheap).
  function following(s) {
    const key = [s.entries, s.current, s.loaded, s.status, s.repeat, s.shuffle, s.order];
    if (key.some((v, i) => v !== next.key[i])) next = { key, id: upNext(s) };
    return next.id;
  }

  let done = store.get().command.n;
  store.subscribe(s => {
    if (s.command.n !== done) {
      done = s.command.n;
      carry(s, s.command);
    }
    plan(s);
  });
  return { get url() { return loadedUrl; } };
}
