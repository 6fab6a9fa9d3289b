// The page's small helpers: element lookups, the query as the page was loaded, and mm:ss.
export const $ = s => document.querySelector(s);
export const $$ = s => Array.from(document.querySelectorAll(s));
// The query as loaded; the theme module rewrites the address, so this is the only reading of it.
export const q = new URLSearchParams(location.search);

// Settles once the page has shown its first frame: work whose result shows only later (a
// request to the server, say) waits for it instead of holding that frame back. A hidden page
// draws no frames, so it waits a second at most.
export const painted = new Promise(resolve => {
  requestAnimationFrame(() => setTimeout(resolve));
  setTimeout(resolve, 1000);
});

// mm:ss; a time not yet known (NaN) or endless shows as 00:00.
export function clock(s) {
  if (!isFinite(s)) s = 0;
  const two = n => String(Math.floor(n)).padStart(2, '0');
  return two(s / 60) + ':' + two(s % 60);
}
