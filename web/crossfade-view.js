// The crossfade setting: "Crossfade" Off or 1 to 10 s, a view of the store (media.js fades).
import { $ } from './dom.js';

export function crossfadeView(store) {
  const select = $('#crossfade');
  select.addEventListener('change', () => store.dispatch({ type: 'crossfade', seconds: +select.value }));
  function render(s) {
    if (select.value !== String(s.crossfade)) select.value = String(s.crossfade);
  }
  store.subscribe(render);
  render(store.get());
}
