// The playlist view: one list item per entry of the store, in the store's order. The six of the
// markup are the shipped entries; taken files and library entries get items of their own. Each
// item's name is a button (.entry) that plays it, so that it is announced as something to press;
// the marked entry is .on and aria-current; a failed one is .failed. A click anywhere on an item
// plays it; an item's ✕ removes its entry, "Clear my files" removes the taken files.
//
// A long list is windowed: only the entries in view, and a margin either side, are elements; two
// empty items (.gap, hidden from assistive technology) above and below them stand for the rest
// at the height an entry was measured to have. A short list (up to ALL_BELOW entries) is drawn
// whole, exactly as before.
import { $, $$ } from './dom.js';

let nextId = 1;
export const newId = () => nextId++;

const ALL_BELOW = 100;
// Entries drawn above and below those in view: enough that Tab and the arrows always find the
// next entry drawn, and a scroll of a few rows draws nothing new.
const MARGIN = 20;
// px: an entry's height until one is measured.
const ROW_GUESS = 51;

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
  const items = new Map(); // id -> li, for the entries drawn
  const markup = new Map(); // id -> li of a shipped entry: the markup's own, kept while out of view
  const drawn = new WeakMap(); // li -> the entry it shows
  const ids = new WeakMap(); // li -> id
  const dressers = [];
  const lis = $$('.playlist li');
  const template = document.createElement('li');
  template.className = 'mine';
  template.innerHTML = '<button type="button" class="t entry"></button><span class="dur"></span><button type="button" class="rm" aria-label="Remove">✕</button>';
  const gap = () => { const li = document.createElement('li'); li.className = 'gap'; li.setAttribute('aria-hidden', 'true'); return li; };
  const above = gap(), below = gap();

  // The six, as the store got them from shippedEntries(lis).
  store.get().entries.forEach((e, i) => { if (e.kind === 'shipped' && lis[i]) { markup.set(e.id, lis[i]); ids.set(lis[i], e.id); } });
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

  // The item of entry e, made (and dressed) when it is first drawn.
  function itemOf(e) {
    let li = items.get(e.id);
    if (!li) {
      li = markup.get(e.id);
      if (!li) {
        li = template.cloneNode(true);
        ids.set(li, e.id);
        for (const fn of dressers) fn(li, e);
      }
      items.set(e.id, li);
    }
    draw(li, e);
    return li;
  }

  // ---- the window: which entries are elements ----
  let rowHeight = ROW_GUESS, from = 0, to = 0, shownEntries = null, shownCurrent;
  // The list's scroll position and height, read when it scrolls or the window resizes (layout is
  // fresh then), not on every change of the store; measured: the entries' height is known.
  let top = 0, height = 0, measured = false;
  const look = () => { top = list.scrollTop; height = list.clientHeight; measured = false; };
  const windowed = n => n > ALL_BELOW;
  function span(n) {
    if (!windowed(n)) return [0, n];
    if (!height) look();
    const h = height || 560;
    return [Math.max(0, Math.min(n, Math.floor(top / rowHeight)) - MARGIN), Math.min(n, Math.ceil((top + h) / rowHeight) + MARGIN)];
  }
  // The drawn entries' own height, for the gaps that stand for the others.
  function measure(entries) {
    if (measured || to - from < 2) return;
    measured = true;
    const a = items.get(entries[from].id), b = items.get(entries[to - 1].id);
    const h = (b.offsetTop + b.offsetHeight - a.offsetTop) / (to - from);
    if (h > 0 && Math.abs(h - rowHeight) > 0.5) rowHeight = h;
  }

  function render(s, force = false) {
    const entries = s.entries, n = entries.length;
    if (entries !== shownEntries) {
      const mine = entries.some(e => e.kind !== 'shipped');
      if (list.classList.contains('long') !== mine) { list.classList.toggle('long', mine); height = 0; }
      clearBtn.hidden = !entries.some(e => e.kind === 'taken');
    }
    const [a, b] = span(n);
    if (force || entries !== shownEntries || a !== from || b !== to) {
      const keep = new Set();
      for (let i = a; i < b; i++) keep.add(entries[i].id);
      for (const [id, li] of items) if (!keep.has(id)) { li.remove(); items.delete(id); }
      // Walks the drawn part once, moving only what is out of place.
      const windowedNow = windowed(n);
      if (windowedNow && above.parentNode !== list) list.prepend(above);
      let node = windowedNow ? above.nextElementSibling : list.firstElementChild;
      for (let i = a; i < b; i++) {
        const li = itemOf(entries[i]);
        if (li === node) node = node.nextElementSibling;
        else list.insertBefore(li, node);
      }
      from = a;
      to = b;
      shownEntries = entries;
      shownCurrent = undefined;
      if (windowedNow) {
        if (below.parentNode !== list || list.lastElementChild !== below) list.append(below);
        measure(entries);
        above.style.height = from * rowHeight + 'px';
        below.style.height = (n - to) * rowHeight + 'px';
      } else {
        above.remove();
        below.remove();
      }
    }
    if (s.current !== shownCurrent) {
      for (const [id, li] of items) {
        const on = id === s.current;
        if (li.classList.contains('on') === on) continue;
        li.classList.toggle('on', on);
        if (on) li.setAttribute('aria-current', 'true');
        else li.removeAttribute('aria-current');
      }
      shownCurrent = s.current;
    }
  }
  // The markup marks entry 1 before any state exists.
  lis.forEach(li => li.classList.remove('on'));
  store.subscribe(s => render(s));
  render(store.get());
  list.addEventListener('scroll', () => { look(); render(store.get()); }, { passive: true });
  window.addEventListener('resize', () => { look(); render(store.get()); });

  // The item of entry id; one out of view is scrolled into view and drawn first.
  function reveal(id) {
    if (items.has(id)) return items.get(id);
    const s = store.get(), at = s.entries.findIndex(e => e.id === id);
    if (at < 0) return undefined;
    const y = at * rowHeight, h = list.clientHeight;
    if (y < list.scrollTop) list.scrollTop = y;
    else if (y + rowHeight > list.scrollTop + h) list.scrollTop = y + rowHeight - h;
    look();
    render(s, true);
    // The gaps stand for entries at their measured height: the item itself says where it is.
    const li = items.get(id), r = li.getBoundingClientRect(), box = list.getBoundingClientRect();
    if (r.bottom > box.bottom || r.top < box.top) {
      list.scrollTop += r.bottom > box.bottom ? r.bottom - box.bottom : r.top - box.top;
      look();
      render(s);
    }
    return li;
  }
  // The entries in view, as indices into the store's list: [from, to).
  function inView() {
    const n = store.get().entries.length;
    if (!windowed(n)) return [0, n];
    return [Math.min(n, Math.floor(top / rowHeight)), Math.min(n, Math.ceil((top + height) / rowHeight))];
  }

  const idOf = li => ids.get(li) ?? null;
  list.addEventListener('click', e => {
    const li = e.target.closest('li');
    // The entry's ⋯ opens its menu (queue-view.js), which is no press of the entry.
    if (!li || !list.contains(li) || e.target.closest('.more')) return;
    const id = idOf(li);
    if (e.target.closest('.rm')) {
      const next = li.nextElementSibling === below ? null : li.nextElementSibling;
      store.dispatch({ type: 'remove', ids: [id] });
      (next?.querySelector('.rm') || list.querySelector('.mine .rm') || focusAfterClear).focus();
    } else store.dispatch({ type: 'play', id });
  });
  // The files the user added go; the library's entries and the six stay.
  clearBtn.addEventListener('click', () => {
    store.dispatch({ type: 'remove', ids: store.get().entries.filter(e => e.kind === 'taken').map(e => e.id) });
    focusAfterClear.focus();
  });
  // The id of the entry that el is (not a control inside it), else null.
  const entryOf = el => (el && el.parentElement === list ? idOf(el) : null);
  return {
    list,
    entryOf,
    itemOf: reveal,
    inView,
    // fn(li, entry) dresses every item once, as it is first made (the six at once).
    dress(fn) {
      dressers.push(fn);
      store.get().entries.forEach(e => { const li = items.get(e.id) || markup.get(e.id); if (li) fn(li, e); });
    },
  };
}
