// The compact transport of a phone: ⏮, ▶/⏸, ⏭ and the marked entry's title. Its buttons are
// the transport's own actions; what it shows is the store's.
import { $ } from './dom.js';
import { sounding, currentEntry } from './store.js';
import { label } from './playlist.js';

export function miniTransport(store, actions) {
  const play = $('#miniPlay'), title = $('#miniTitle');
  $('#miniPrev').addEventListener('click', actions.previous);
  $('#miniNext').addEventListener('click', actions.next);
  play.addEventListener('click', actions.toggle);
  const render = s => {
    const on = sounding(s), e = currentEntry(s);
    const glyph = on ? '⏸' : '▶', text = e ? label(e) : '';
    if (play.textContent !== glyph) {
      play.textContent = glyph;
      play.setAttribute('aria-label', on ? 'Pause' : 'Play');
    }
    if (title.textContent !== text) title.textContent = text;
  };
  store.subscribe(render);
  render(store.get());
}
