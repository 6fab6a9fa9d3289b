// The playlist view: one list item per entry of the store, in the store's order. The six of the
// markup are the shipped entries; taken files get items of their own. Each item's name is a
// button (.entry) that plays it, so that it is announced as something to press; the marked
// entry is .on and aria-current; a failed one is .failed. A click anywhere on an item plays it;
// an item's ✕ and "Clear my files" remove taken entries.
import { $, $$ } from './dom.js';

let nextId = 1;
export const newId = () => nextId++;

// The six entries of the markup: "▶ TITLE — ARTIST" in the text, the file and its address.
export function shippedEntries(lis) {
  return lis.map(li => {
    const [title, ...artist] = li.textContent.replace('▶ ', '').split(' — ');
    return { id: newId(), kind: 'shipped', name: li.dataset.file, url: li.dataset.src, title, artist: artist.join(' — '), album: 'Lagoon 07' };
  });
}

const stem = name => name.replace(/\.[^.]*$/, '') || name;
// "Title — Artist" of a taken entry, else its file name without the extension.
export const label = e => (e.title || stem(e.name)) + (e.artist ? ' — ' + e.artist : '');

export function playlistView(store, { clock, focusAfterClear }) {
  const list = $('.playlist'), clearBtn = $('#clearMine');
  const items = new Map(); // id -> li
  const drawn = new WeakMap(); // li -> the entry it shows
  const ids = new WeakMap(); // li -> id
  const lis = $$('.playlist li');
  const template = document.createElement('li');
  template.className = 'mine';
  template.innerHTML = '<button type="button" class="t entry"></button><span class="dur"></span><button type="button" class="rm" aria-label="Remove">✕</button>';

  // The six, as the store got them from shippedEntries(lis).
  store.get().entries.forEach((e, i) => { if (e.kind === 'shipped' && lis[i]) { items.set(e.id, lis[i]); ids.set(lis[i], e.id); } });
  // The six's text becomes the text of their button.
  lis.forEach(li => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'entry';
    b.textContent = li.textContent;
    li.replaceChildren(b);
  });

  function draw(li, e) {
    if (drawn.get(li) === e) return;
    const was = drawn.get(li);
    drawn.set(li, e);
    if (e.url) li.dataset.src = e.url;
    li.classList.toggle('failed', !!e.failed);
    if (e.kind === 'shipped') return;
    li.dataset.file = e.name;
    const text = label(e);
    if (!was || label(was) !== text || was.folder !== e.folder) {
      li.firstChild.textContent = '▶ ' + text;
      li.title = 'Play ' + text + ' — ' + (e.folder ? e.folder + '/' : '') + e.name;
    }
    if (e.duration && (!was || was.duration !== e.duration)) li.children[1].textContent = clock(e.duration);
  }

  function itemOf(e) {
    let li = items.get(e.id);
    if (!li) {
      li = template.cloneNode(true);
      items.set(e.id, li);
      ids.set(li, e.id);
    }
    draw(li, e);
    return li;
  }

  let shownEntries = null, shownCurrent;
  function render(s) {
    if (s.entries !== shownEntries) {
      const keep = new Set(s.entries.map(e => e.id));
      for (const [id, li] of items) if (!keep.has(id)) { li.remove(); items.delete(id); }
      // Walks the list once, moving only what is out of place.
      let node = list.firstElementChild;
      for (const e of s.entries) {
        const li = itemOf(e);
        if (li === node) node = node.nextElementSibling;
        else list.insertBefore(li, node);
      }
      shownEntries = s.entries;
      const mine = s.entries.some(e => e.kind !== 'shipped');
      list.classList.toggle('long', mine);
      clearBtn.hidden = !mine;
    }
    if (s.current !== shownCurrent) {
      const old = items.get(shownCurrent);
      if (old) { old.classList.remove('on'); old.removeAttribute('aria-current'); }
      const li = items.get(s.current);
      if (li) { li.classList.add('on'); li.setAttribute('aria-current', 'true'); }
      shownCurrent = s.current;
    }
  }
  // The markup marks entry 1 before any state exists.
  lis.forEach(li => li.classList.remove('on'));
  store.subscribe(render);
  render(store.get());

  const idOf = li => ids.get(li) ?? null;
  list.addEventListener('click', e => {
    const li = e.target.closest('li');
    if (!li || !list.contains(li)) return;
    const id = idOf(li);
    if (e.target.closest('.rm')) {
      const next = li.nextElementSibling;
      store.dispatch({ type: 'remove', ids: [id] });
      (next?.querySelector('.rm') || list.querySelector('.mine .rm') || focusAfterClear).focus();
    } else store.dispatch({ type: 'play', id });
  });
  clearBtn.addEventListener('click', () => {
    store.dispatch({ type: 'remove', ids: store.get().entries.filter(e => e.kind !== 'shipped').map(e => e.id) });
    focusAfterClear.focus();
  });
  // The id of the entry that el is (not a control inside it), else null.
  const entryOf = el => (el && el.parentElement === list ? idOf(el) : null);
  return { list, entryOf, itemOf: id => items.get(id) };
}
