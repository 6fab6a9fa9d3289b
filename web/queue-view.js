// Arranging the queue: the Shuffle and Repeat buttons of the transport row, and on every
// playlist entry a menu ("Play next", "Move up", "Move down": its ⋯, or the context-menu key or
// Shift+F10 on the focused entry), drag and drop, and Alt+↑ / Alt+↓ on a focused entry, each
// move announced. Views of the store; every change is an intent. The ⋯ stays out of the tab
// order, so Tab goes from entry to entry however long the list is.
import { $ } from './dom.js';
import { REPEAT_NAMES, movedText } from './queue.js';
import { freshSeed } from './shuffle.js';
import { label } from './playlist.js';

const DRAG_TYPE = 'application/x-lagoon-entry';

export function queueView(store, { playlist }) {
  const shuffleBtn = $('#shuffle'), repeatBtn = $('#repeat'), news = $('#queueNews');
  // itemOf(id) draws an entry out of view first: the playlist is windowed.
  const { list, entryOf, itemOf } = playlist;
  // The entry whose item holds el (its name's button, its ⋯), else null; the button that plays it.
  const entryAt = el => { const li = el?.closest?.('li'); return li ? entryOf(li) : null; };
  const entryButton = id => itemOf(id)?.querySelector('.entry');

  const actions = {
    shuffle: () => store.dispatch({ type: 'shuffle', seed: freshSeed() }),
    repeat: () => store.dispatch({ type: 'repeat' }),
  };
  shuffleBtn.addEventListener('click', actions.shuffle);
  repeatBtn.addEventListener('click', actions.repeat);

  const say = text => { news.textContent = ''; news.textContent = text; };
  const nameOf = id => {
    const e = store.get().entries.find(x => x.id === id);
    return e ? label(e) : '';
  };

  // Moves entry id by `by` places and says where it stands now; focus stays on it.
  function move(id, by) {
    const before = store.get().entries;
    store.dispatch({ type: 'move', id, by });
    const after = store.get().entries;
    if (after === before) return;
    const at = after.findIndex(e => e.id === id);
    say(movedText(nameOf(id), at, after.length));
    entryButton(id)?.focus();
  }
  function playNext(id) {
    store.dispatch({ type: 'playNext', id });
    const s = store.get();
    if (s.current !== id) say(nameOf(id) + ' plays next');
  }

  // ---- the entry menu: one menu, opened under the ⋯ button of the entry it acts on ----
  const menu = $('#entryMenu');
  const items = [...menu.children];
  let menuFor = null, opener = null, back = null;

  // btn: the entry's ⋯; focus comes back to `focusBack` (the ⋯ or the entry) when it closes.
  function openMenu(btn, id, focusBack) {
    menuFor = id;
    opener = btn;
    back = focusBack;
    const r = btn.getBoundingClientRect();
    menu.hidden = false;
    // Placed under the ⋯, within the window, in the coordinates of the box it is placed in.
    const w = menu.offsetWidth, host = menu.offsetParent?.getBoundingClientRect() || { left: 0, top: 0 };
    menu.style.left = Math.max(4, Math.min(innerWidth - w - 4, r.right - w)) - host.left + 'px';
    menu.style.top = r.bottom + 4 - host.top + 'px';
    btn.setAttribute('aria-expanded', 'true');
    items[0].focus();
  }
  function closeMenu(refocus = true) {
    if (menu.hidden) return;
    menu.hidden = true;
    opener?.setAttribute('aria-expanded', 'false');
    // The list may have moved the item: the entry's own ⋯ or item, as it is now.
    if (refocus) (back === 'entry' ? entryButton(menuFor) : itemOf(menuFor)?.querySelector('.more'))?.focus();
    menuFor = opener = back = null;
  }
  menu.addEventListener('click', e => {
    const i = items.indexOf(e.target.closest('[role="menuitem"]'));
    if (i < 0) return;
    // The list moves its items, which takes the focus away: it goes back to the ⋯ afterwards.
    const id = menuFor;
    if (i === 0) playNext(id);
    else move(id, i === 1 ? -1 : 1);
    closeMenu();
  });
  menu.addEventListener('keydown', e => {
    const i = items.indexOf(document.activeElement);
    const go = { ArrowDown: 1, ArrowUp: -1 }[e.key];
    if (go) items[(i + go + items.length) % items.length].focus();
    else if (e.key === 'Home') items[0].focus();
    else if (e.key === 'End') items.at(-1).focus();
    else if (e.key === 'Escape') closeMenu();
    else if (e.key === 'Tab') closeMenu(false);
    else return;
    e.preventDefault();
    e.stopPropagation();
  });
  document.addEventListener('pointerdown', e => { if (!menu.contains(e.target) && e.target !== opener) closeMenu(false); });

  // Every item gets its ⋯ button once, as it is made; taken entries keep their ✕ last.
  playlist.dress((li, e) => {
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.className = 'more';
    // The ⋯ is drawn by the style sheet, so the entry's text stays its title.
    btn.setAttribute('aria-haspopup', 'menu');
    btn.setAttribute('aria-expanded', 'false');
    btn.setAttribute('aria-label', 'More for ' + label(e));
    btn.tabIndex = -1;
    li.draggable = true;
    li.insertBefore(btn, li.querySelector('.rm'));
  });
  list.addEventListener('click', e => {
    const btn = e.target.closest('.more');
    if (!btn) return;
    const id = entryAt(btn);
    if (menuFor === id) closeMenu();
    else openMenu(btn, id, 'more');
  });

  // ---- keyboard moves, and the menu of the focused entry ----
  list.addEventListener('keydown', e => {
    if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) {
      const id = entryAt(e.target);
      if (id === null) return;
      e.preventDefault();
      openMenu(itemOf(id).querySelector('.more'), id, 'entry');
      return;
    }
    if (!e.altKey || e.ctrlKey || e.metaKey || (e.key !== 'ArrowUp' && e.key !== 'ArrowDown')) return;
    const id = entryAt(e.target);
    if (id === null) return;
    e.preventDefault();
    move(id, e.key === 'ArrowUp' ? -1 : 1);
  });

  // ---- drag and drop: an entry dropped on another takes its place ----
  let dragged = null;
  list.addEventListener('dragstart', e => {
    const id = entryOf(e.target);
    if (id === null) return;
    dragged = id;
    e.dataTransfer.effectAllowed = 'move';
    e.dataTransfer.setData(DRAG_TYPE, String(id));
    e.target.classList.add('dragging');
  });
  const targetOf = e => {
    const li = e.target.closest?.('li');
    return li && entryOf(li) !== null ? li : null;
  };
  list.addEventListener('dragover', e => {
    if (dragged === null || !targetOf(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
  });
  list.addEventListener('drop', e => {
    if (dragged === null) return;
    const li = targetOf(e);
    e.preventDefault();
    if (!li) return;
    const to = store.get().entries.findIndex(x => x.id === entryOf(li));
    const id = dragged;
    store.dispatch({ type: 'move', id, to });
    say(movedText(nameOf(id), to, store.get().entries.length));
    // The dragged item may have left the window meanwhile, and its dragend with it.
    dragged = null;
  });
  list.addEventListener('dragend', e => {
    dragged = null;
    e.target.classList?.remove('dragging');
  });

  // ---- the buttons show the state ----
  let shown = {};
  function render(s) {
    if (s.shuffle !== shown.shuffle) shuffleBtn.setAttribute('aria-pressed', String(s.shuffle));
    if (s.repeat !== shown.repeat) {
      repeatBtn.setAttribute('aria-label', REPEAT_NAMES[s.repeat]);
      repeatBtn.title = REPEAT_NAMES[s.repeat];
      repeatBtn.dataset.mode = s.repeat;
    }
    shown = s;
  }
  store.subscribe(render);
  render(store.get());
  return { actions, isDragging: () => dragged !== null };
}
