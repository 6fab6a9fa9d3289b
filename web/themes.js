// Themes: a theme is the body's data-theme; the style sheet does the rest. The store holds the
// chosen one; this view puts it on the body, in the selector and in the address.
import { $, q } from './dom.js';

export const THEMES = ['github-dark', 'one-dark', 'dracula', 'monokai', 'tokyo-night', 'catppuccin-mocha', 'nord',
  'solarized-dark', 'gruvbox-dark', 'github-light', 'catppuccin-latte', 'solarized-light', 'flower', 'toy', 'hot-pink',
  'boy-blue', 'muscle-car', 'candy', 'rainbow', 'vintage-radio'];

// The theme the address names, if it is one.
export const addressTheme = () => (THEMES.includes(q.get('theme')) ? q.get('theme') : null);

// Shows theme t: attribute, selector and address change together. The address keeps only the
// theme and the demo flag (a key the launcher passed, for one, goes), in the same history entry.
export function showTheme(t) {
  document.body.dataset.theme = t;
  $('#theme').value = t;
  history.replaceState(null, '', '?theme=' + t + (q.has('demo') ? '&demo' : ''));
}

export function themeView(store) {
  const sel = $('#theme');
  THEMES.forEach(n => sel.add(new Option(n)));
  let shown = null;
  const show = s => { if (s.theme !== shown) { shown = s.theme; showTheme(s.theme); } };
  store.subscribe(show);
  show(store.get());
  sel.addEventListener('change', () => store.dispatch({ type: 'theme', theme: sel.value }));
}
