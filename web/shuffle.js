// The shuffled order: a permutation of the entries' ids and where in it the current entry stands.
// Every entry plays once before any plays again; what lies before `at` is the back-history.
// Pure functions over plain data: randomness comes from a seed kept in the order itself, so the
// same state always gives the same next entry, and a test can name its seed.
//   { order: [id, ...], at: index of the current id, seed: 32-bit integer }

// mulberry32: a small, fast 32-bit generator, plenty for ordering a playlist.
function generator(seed) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6D2B79F5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { next, seed: () => s };
}

// Fisher–Yates over a copy.
function permute(ids, rng) {
  const out = ids.slice();
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(rng.next() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

// Shuffle switched on while `current` plays: it stays current and comes first.
export function shuffleOrder(ids, current, seed) {
  const rng = generator(seed);
  const rest = permute(ids.filter(id => id !== current), rng);
  const order = ids.includes(current) ? [current, ...rest] : rest;
  return { order, at: ids.includes(current) ? 0 : -1, seed: rng.seed() };
}

// The id after the current one, with the order that then holds; null when the round is over and
// `wrap` is false. A new round is a fresh permutation that does not start with the entry that
// just played (unless it is the only one).
export function shuffleNext(sh, wrap) {
  if (sh.at + 1 < sh.order.length) return { id: sh.order[sh.at + 1], shuffle: { ...sh, at: sh.at + 1 } };
  if (!wrap || !sh.order.length) return null;
  const rng = generator(sh.seed);
  const last = sh.order[sh.at];
  let order = permute(sh.order, rng);
  if (order.length > 1 && order[0] === last) order = [...order.slice(1), last];
  return { id: order[0], shuffle: { order, at: 0, seed: rng.seed() } };
}

// The id played before the current one; null at the start of the history.
export function shufflePrevious(sh) {
  return sh.at > 0 ? { id: sh.order[sh.at - 1], shuffle: { ...sh, at: sh.at - 1 } } : null;
}

// The user chose `id` (a click, "Play next" or a move of the current entry aside): it is taken out of
// where it stood and put right after the current one; `play` makes it the current one as well.
export function shufflePlace(sh, id, play) {
  if (sh.order[sh.at] === id) return sh;
  const was = sh.order.indexOf(id);
  const order = sh.order.filter(x => x !== id);
  const at = was >= 0 && was < sh.at ? sh.at - 1 : sh.at;
  order.splice(at + 1, 0, id);
  return { ...sh, order, at: play ? at + 1 : at };
}

// The order once `id` plays because the rules said so: going `back` a step, or forward (past
// entries that failed or left, or into a new round); an id neither way is a choice of the user's.
export function shuffleFollow(sh, id, back = false) {
  const i = sh.order.indexOf(id);
  if (i === sh.at) return sh;
  if (back ? i === sh.at - 1 : i > sh.at) return { ...sh, at: i };
  if (!back) {
    const round = shuffleNext({ ...sh, at: sh.order.length - 1 }, true);
    const j = round ? round.shuffle.order.indexOf(id) : -1;
    if (j >= 0) return { ...round.shuffle, at: j };
  }
  return shufflePlace(sh, id, true);
}

// The order after the list changed: ids no longer listed leave it (the history shrinks with
// them), new ids go to random places among those still to play. When the current entry itself
// left, `at` stays on the entry before its place, so the next one is the one that followed it.
export function shuffleSync(sh, ids) {
  const listed = new Set(ids);
  const rng = generator(sh.seed);
  let at = -1;
  const order = [];
  sh.order.forEach((id, i) => {
    if (listed.has(id)) order.push(id);
    if (i === sh.at) at = order.length - 1;
  });
  const known = new Set(order);
  for (const id of ids) {
    if (known.has(id)) continue;
    const place = at + 1 + Math.floor(rng.next() * (order.length - at));
    order.splice(place, 0, id);
  }
  return { order, at, seed: rng.seed() };
}

// A seed for a new order from the page's own randomness.
export const freshSeed = () => Math.floor(Math.random() * 4294967296);
