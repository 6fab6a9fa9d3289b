// Readability checks on a rendered page: axe-core, and WCAG contrast measured on the pixels the
// browser drew behind each text. The page is photographed once with every text made transparent;
// each text's colour is then compared with every pixel of that photograph inside the text's box,
// so gradients, translucent layers and skin photos count as drawn.
import fs from 'node:fs';
import { createRequire } from 'node:module';

const AXE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// axe-core's violations of every impact, as "rule (impact): target" lines.
export async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ content: AXE });
  const violations = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] })).violations
    .flatMap(v => v.nodes.map(n => `${v.id} (${v.impact}): ${n.target.join(' ')}`)));
  return violations;
}

// Every visible text of the page: its client rectangles, colour and whether it counts as large.
// Texts made only of colour emoji are pictures, not text, and are left out. A select counts with
// the text of its shown option inside its padding box.
function texts() {
  const out = [];
  const name = el => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + (el.classList.length ? '.' + [...el.classList].join('.') : '');
  const push = (el, rects, text) => {
    const cs = getComputedStyle(el);
    if (cs.visibility !== 'visible') return;
    const size = parseFloat(cs.fontSize), weight = +cs.fontWeight;
    const large = size >= 24 || (size >= 18.66 && weight >= 700);
    for (const r of rects) {
      if (r.width < 2 || r.height < 2) continue;
      out.push({ what: `${name(el)} "${text.trim().slice(0, 24)}"`, color: cs.color, large,
        x: r.left, y: r.top, w: r.width, h: r.height });
    }
  };
  const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n; (n = walk.nextNode());) {
    const el = n.parentElement;
    if (!n.data.trim() || /^[\p{Emoji_Presentation}\s]+$/u.test(n.data) || el.closest('script,style,select,canvas')) continue;
    const range = document.createRange();
    range.selectNodeContents(n);
    push(el, [...range.getClientRects()], n.data);
  }
  for (const s of document.querySelectorAll('select')) {
    const r = s.getBoundingClientRect(), cs = getComputedStyle(s);
    const px = p => parseFloat(cs[p]);
    const inner = { left: r.left + px('borderLeftWidth') + px('paddingLeft'), top: r.top + px('borderTopWidth') + px('paddingTop') };
    // The arrow takes the right end of the box.
    inner.width = r.right - px('borderRightWidth') - px('paddingRight') - 16 - inner.left;
    inner.height = r.bottom - px('borderBottomWidth') - px('paddingBottom') - inner.top;
    push(s, [inner], s.selectedOptions[0]?.text || '');
  }
  return out;
}

// Worst contrast of each text against the pixels behind it; data is the PNG of the page with every
// text transparent, at device scale 1 and scrolled to the top.
async function worst({ data, samples }) {
  const bitmap = await createImageBitmap(await (await fetch('data:image/png;base64,' + data)).blob());
  const g = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d', { willReadFrequently: true });
  g.drawImage(bitmap, 0, 0);
  const lin = c => { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
  const lum = (r, gr, b) => 0.2126 * lin(r) + 0.7152 * lin(gr) + 0.0722 * lin(b);
  const probe = document.createElement('canvas').getContext('2d');
  return samples.map(s => {
    probe.clearRect(0, 0, 1, 1);
    probe.fillStyle = s.color;
    probe.fillRect(0, 0, 1, 1);
    const [fr, fg, fb, fa255] = probe.getImageData(0, 0, 1, 1).data;
    const fa = fa255 / 255;
    // One pixel in from each side: the neighbours' anti-aliased edges are not behind the text.
    const x0 = Math.max(0, Math.ceil(s.x) + 1), y0 = Math.max(0, Math.ceil(s.y) + 1);
    const x1 = Math.min(bitmap.width, Math.floor(s.x + s.w) - 1), y1 = Math.min(bitmap.height, Math.floor(s.y + s.h) - 1);
    if (x1 <= x0 || y1 <= y0) return null;
    const px = g.getImageData(x0, y0, x1 - x0, y1 - y0).data;
    let min = Infinity;
    for (let i = 0; i < px.length; i += 4) {
      const [br, bg, bb] = [px[i], px[i + 1], px[i + 2]];
      const lb = lum(br, bg, bb);
      const lf = lum(fa * fr + (1 - fa) * br, fa * fg + (1 - fa) * bg, fa * fb + (1 - fa) * bb);
      const ratio = (Math.max(lb, lf) + 0.05) / (Math.min(lb, lf) + 0.05);
      if (ratio < min) min = ratio;
    }
    return min;
  });
}

// :is(#_, *) gives the rule an id's weight, above every forced colour of the page.
const HIDE_TEXT = ':is(#_,*),:is(#_,*)::before,:is(#_,*)::after,:is(#_,*)::file-selector-button{color:transparent!important;text-shadow:none!important;-webkit-text-stroke:0!important;caret-color:transparent!important}';

// [{ what, ratio, need }] for every text of the page as it stands (hover and press included), or
// only for the texts inside the elements that match scope. The whole page must lie in the window.
export async function contrasts(page, { scope } = {}) {
  let samples = await page.evaluate(texts);
  let clip;
  if (scope) {
    const boxes = await page.$$eval(scope, els => els.map(e => e.getBoundingClientRect().toJSON()));
    const inside = s => boxes.some(b => s.x >= b.left - 1 && s.y >= b.top - 1 && s.x + s.w <= b.right + 1 && s.y + s.h <= b.bottom + 1);
    samples = samples.filter(inside);
    const x = Math.floor(Math.min(...boxes.map(b => b.left))), y = Math.floor(Math.min(...boxes.map(b => b.top)));
    // The boxes are where the window shows them; the picture's clip is in the page's own
    // coordinates, which differ once the page is scrolled.
    const [sx, sy] = await page.evaluate(() => [scrollX, scrollY]);
    clip = { x: x + sx, y: y + sy, width: Math.ceil(Math.max(...boxes.map(b => b.right))) - x, height: Math.ceil(Math.max(...boxes.map(b => b.bottom))) - y };
    samples = samples.map(s => ({ ...s, x: s.x - x, y: s.y - y }));
  }
  const style = await page.addStyleTag({ content: HIDE_TEXT });
  const png = await page.screenshot({ animations: 'disabled', caret: 'hide', clip });
  await style.evaluate(s => s.remove());
  const ratios = await page.evaluate(worst, { data: png.toString('base64'), samples });
  return samples.map((s, i) => ({ what: s.what, ratio: ratios[i], need: s.large ? 3 : 4.5 }))
    .filter(r => r.ratio !== null);
}
