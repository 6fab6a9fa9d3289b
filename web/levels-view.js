// Level matching settings: "Level" (Off / Track / Album) and the gain of entries without one
// ("Untagged", dB). A view of the store; the gain of what is loaded goes to the engine whenever
// the entry, its tags or the setting change.
import { $ } from './dom.js';
import { levelGain, playsAlbumInOrder, hasGain } from './levels.js';
import { setTrackGain } from './engine.js';

// The gain in dB that the loaded entry plays at.
export function loadedGain(s) {
  const i = s.entries.findIndex(e => e.id === s.loaded);
  if (i < 0) return 0;
  const { mode, untagged } = s.level;
  return levelGain(s.entries[i], mode, {
    album: mode === 'album' && playsAlbumInOrder(s.entries, i, s.shuffle), untagged, othersTagged: s.entries.some(hasGain),
  }).db;
}

export function levelsView(store) {
  const modeSel = $('#level'), untaggedIn = $('#untagged');
  modeSel.addEventListener('change', () => store.dispatch({ type: 'level', mode: modeSel.value }));
  untaggedIn.addEventListener('change', () => store.dispatch({ type: 'level', untagged: +untaggedIn.value }));

  // The gain follows the list, what is loaded, the setting and the shuffle only: any other change
  // (many a second while a slider moves) is no pass over the entries.
  let gain = null, from = null;
  function render(s) {
    if (modeSel.value !== s.level.mode) modeSel.value = s.level.mode;
    if (+untaggedIn.value !== s.level.untagged && document.activeElement !== untaggedIn) untaggedIn.value = s.level.untagged;
    if (from && from.entries === s.entries && from.loaded === s.loaded && from.level === s.level && from.shuffle === s.shuffle) return;
    from = s;
    const db = loadedGain(s);
    if (db !== gain) setTrackGain(db);
    gain = db;
  }
  store.subscribe(render);
  render(store.get());
}
