// The audio element and the store: the element does what the store's latest command says, and
// every event of the element goes back to the store as it happened. A shipped track that cannot
// be loaded is tried once more at the mirror before it counts as failed; a failed entry is said
// for a moment (SAY_FAILED), then the store's rules decide what follows.
export const SAY_FAILED = 1200;
const EVENTS = ['loadstart', 'play', 'playing', 'pause', 'ended', 'emptied', 'error'];

// media: an HTMLMediaElement or a stand-in with the same members; options.mirror: the origin
// that holds the shipped tracks too; options.before(): runs before each start (the audio graph);
// options.crossOrigin: whether sources are fetched with CORS.
// options.urlOf(entry): the address to load (a taken file's object URL is made when first needed).
export function bindMedia(store, media, { mirror = '', before = () => {}, crossOrigin = false, later = setTimeout, urlOf = e => e.url } = {}) {
  let fellBack = false, loadedUrl = null;

  function start() {
    const p = media.play();
    // A start the browser refuses (no user gesture yet) leaves the element paused, and says so;
    // other rejections (a source replaced mid-start) change nothing.
    if (p && p.catch) p.catch(e => {
      if (e && e.name === 'NotAllowedError' && media.paused) store.dispatch({ type: 'media', event: 'pause', paused: true });
    });
  }

  for (const type of EVENTS) media.addEventListener(type, () => {
    if (type === 'error') {
      const s = store.get(), e = s.entries.find(x => x.id === s.loaded);
      // One switch to the mirror per start of a shipped track.
      if (e && e.kind === 'shipped' && mirror && !fellBack) {
        fellBack = true;
        if (media.dataset) media.dataset.fb = '1';
        media.src = mirror + '/' + e.url.replace(/^(\.\.\/)+/, '');
        start();
        return;
      }
      if (!e) return;
      store.dispatch({ type: 'media', event: 'error', paused: media.paused });
      const { plays, current } = store.get();
      later(() => store.dispatch({ type: 'failedShown', plays, id: current }), SAY_FAILED);
      return;
    }
    store.dispatch({ type: 'media', event: type, paused: media.paused });
  });

  let done = store.get().command.n;
  store.subscribe(s => {
    if (s.command.n === done) return;
    done = s.command.n;
    const c = s.command;
    if (c.what === 'load') {
      const e = s.entries.find(x => x.id === c.id);
      before();
      fellBack = false;
      if (media.dataset) delete media.dataset.fb;
      if (media.setAttribute) {
        if (crossOrigin) media.crossOrigin = 'anonymous';
        else media.removeAttribute('crossorigin');
      }
      loadedUrl = urlOf(e);
      media.src = loadedUrl;
      media.loop = false;
      start();
    } else if (c.what === 'play') {
      before();
      start();
    } else if (c.what === 'pause') {
      media.pause();
    } else if (c.what === 'restart') {
      before();
      media.currentTime = 0;
      start();
    } else if (c.what === 'unload') {
      media.pause();
      media.removeAttribute('src');
      media.load();
      loadedUrl = null;
    }
  });
  return { get url() { return loadedUrl; } };
}
