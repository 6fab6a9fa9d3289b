// The tab's title: "▶ Title — Artist" of the marked entry while it plays, the page's own title
// otherwise (paused, ended, failed, nothing started, the demo chord alone).
import { label } from './playlist.js';
import { currentEntry } from './store.js';

export function titleOf(s, own) {
  const e = currentEntry(s);
  return e && s.loaded === s.current && !s.paused && s.status !== 'failed' ? '▶ ' + label(e) : own;
}

export function tabTitle(store) {
  const own = document.title;
  const render = s => {
    const want = titleOf(s, own);
    if (document.title !== want) document.title = want;
  };
  store.subscribe(render);
  render(store.get());
}
