// The page's wiring: the store, the engine bound to it, and every view, in the order they need
// each other. The bundle of this file is the page's one script of its own.
import { $, q, clock } from './dom.js';
import { store } from './store.js';
import { decks, wake, demoTone, stopDemo, crossfade } from './engine.js';
import { bindMedia } from './media.js';
import { THEMES, themeView } from './themes.js';
import { remember } from './storage.js';
import { shippedEntries, playlistView } from './playlist.js';
import { transport } from './transport.js';
import { nowPlayingView } from './nowplaying.js';
import { sliders } from './sliders.js';
import { visualizer } from './viz.js';
import { mediaSession } from './session.js';
import { keymap } from './keymap.js';
import { ownMusic } from './ownmusic.js';
import { dubDesk, dubRules } from './dub.js';
import { demoMode } from './demo.js';
import { library } from './library.js';
import { resume } from './resume.js';
import { facades } from './facades.js';
import { tabTitle } from './title.js';
import { miniTransport } from './mini.js';
import { queueView } from './queue-view.js';
import { presetsView } from './presets-view.js';
import { playlistIO } from './playlist-io.js';
import { levelsView } from './levels-view.js';
import { crossfadeView } from './crossfade-view.js';

const MIRROR = '@MIRROR_ORIGIN@';

const six = [...document.querySelectorAll('.playlist li')], shipped = shippedEntries(six);
store.dispatch({ type: 'add', entries: shipped, mark: shipped[six.findIndex(li => li.classList.contains('on'))]?.id });
remember(store, { themes: THEMES, theme: q.get('theme') || null });
themeView(store);
const playlist = playlistView(store, { clock, focusAfterClear: $('#file') });
// A playlist file taken like music is opened as a playlist (playlist-io.js, wired below).
const own = ownMusic(store, { onPlaylist: file => io.openFile(file), inView: playlist.inView });
// The demo chord sounds while the store says so.
store.subscribe((s, before) => { if (s.chord !== before.chord) (s.chord ? demoTone : stopDemo)(); });
bindMedia(store, decks, { mirror: MIRROR, before: wake, crossOrigin: /^https?:$/.test(location.protocol), urlOf: own.urlOf, crossfade });
const t = transport(store);
miniTransport(store, t.actions);
nowPlayingView(store);
tabTitle(store);
sliders(store);
visualizer(store);
mediaSession(store, t);
const queue = queueView(store, { playlist });
presetsView(store);
const io = playlistIO(store);
levelsView(store);
crossfadeView(store);
keymap(store, { t, queue: queue.actions });
dubDesk(store);
const lib = library(store);
const back = resume(store, lib, { media: decks });
demoMode(store, { first: back.ready });
facades(store, { playlist, ownMusic: own, dubRules, library: lib });
