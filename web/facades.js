// The page's names from before its parts were modules, kept as thin window properties over the
// modules for whoever reads or calls them (the console, older scripts). The page's own code does
// not use them. window.lagoon is the seam for tests: the state as it is, the store's intents,
// the audio graph and the elements. `audio` names the element that plays now.
import { $, $$, q, clock } from './dom.js';
import { decks, graph, ensureCtx, demoTone, stopDemo, demoOscillators, binauralOscillators, wake, createStage } from './engine.js';
import { THEMES } from './themes.js';
import { sounding } from './store.js';
import { readTags } from './tags.js';
import tagWorkerSource from 'tags-worker-source';

export function facades(store, { playlist, ownMusic, dubRules, library }) {
  const get = getter => ({ get: getter, configurable: true, enumerable: true });
  Object.defineProperties(window, {
    audio: get(() => decks.now),
    playing: get(() => sounding(store.get())),
    ctx: get(() => graph.ctx),
    analyser: get(() => graph.analyser),
    srcNode: get(() => graph.srcNode),
    eqNodes: get(() => graph.eqNodes),
    demoOsc: get(() => demoOscillators()),
    bin: get(() => binauralOscillators()),
  });
  Object.assign(window, {
    $, $$, q, clock, THEMES, ensureCtx, demoTone, stopDemo,
    playTrack: li => {
      const id = playlist.entryOf(li);
      if (id === null) return;
      wake();
      store.dispatch({ type: 'play', id });
    },
    setTheme: t => store.dispatch({ type: 'theme', theme: t }),
    OwnMusic: { take: ownMusic.take, dropped: ownMusic.dropped, walk: ownMusic.walk },
    lagoonDub: dubRules,
    lagoon: {
      state: () => store.get(),
      dispatch: intent => store.dispatch(intent),
      subscribe: fn => store.subscribe(fn),
      graph,
      // The playlist's elements: now (what window.audio names), elements, on(type, fn) for the
      // events of whichever plays now, onSwap(fn) for each hand-over.
      decks: { get now() { return decks.now; }, elements: decks.elements, on: decks.on, onSwap: decks.onSwap },
      createStage,
      itemOf: id => playlist.itemOf(id),
      // The tag reader as the page runs it, and the text of the worker that runs it off the page's
      // thread (it answers { id, file } with { id, tags }).
      tags: { readTags, workerSource: tagWorkerSource },
      // The library view: its state, the rows shown, the tags read and the byte ranges asked for.
      library: library?.seam,
    },
  });
}
