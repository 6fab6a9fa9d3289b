// The page's symbols without an emoji font: the page brings a font of its own for ⏮ ⏭ ▶ ⏸ 🌴 🎨 🔊 🔇,
// ready before the page is first laid out, and every text that shows one names it last in its
// font stack, after the colour emoji fonts. What the machine has installed decides nothing here:
// the checks read the page's own font and the stacks the page declares.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharePlayer, firefoxFault } from './harness.mjs';
import { THEMES } from './themes-table.mjs';

const SYMBOLS = ['⏮', '⏭', '▶', '⏸', '🌴', '🎨', '🔊', '🔇'];
const STACK_END = '"Apple Color Emoji", "Segoe UI Emoji", "Noto Color Emoji", "Lagoon Glyphs"';

const shared = sharePlayer();

async function open(t) {
  const context = await shared.browser.newContext({ viewport: { width: 1280, height: 900 } });
  t.after(() => context.close());
  const page = await context.newPage();
  // How the page's symbol font stands once the document is parsed, before the first layout.
  await page.addInitScript(() => document.addEventListener('DOMContentLoaded', () => {
    window.__glyphFont = [...document.fonts].filter(f => f.family === 'Lagoon Glyphs').map(f => f.status);
  }));
  await page.goto(shared.player.origin + '/');
  await page.waitForFunction(() => document.body.dataset.skin);
  return page;
}

test('the page brings a font of its own, loaded before the first layout, that draws all its symbols',
  firefoxFault('only Chromium\'s DevTools tell which font drew a node'), async t => {
  const page = await open(t);
  assert.deepEqual(await page.evaluate(() => window.__glyphFont), ['loaded']);
  await page.evaluate(text => {
    const probe = document.createElement('span');
    probe.id = 'probe';
    probe.style.fontFamily = '"Lagoon Glyphs"';
    probe.textContent = text;
    document.body.append(probe);
  }, SYMBOLS.join(''));
  // Chromium tells which fonts drew a node's text: a symbol the font lacks would come from another.
  const cdp = await page.context().newCDPSession(page);
  const { root } = await cdp.send('DOM.getDocument');
  await cdp.send('CSS.enable');
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#probe' });
  const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
  assert.deepEqual(fonts.map(f => [f.familyName, f.isCustomFont, f.glyphCount]), [['Lagoon Glyphs', true, SYMBOLS.length]]);
});

test('every text that shows a symbol ends its font stack in the colour emoji fonts and the page font', async t => {
  const page = await open(t);
  // The playing and muted symbols too: the play and mute buttons show them once pressed.
  await page.evaluate(() => {
    document.querySelector('#play').textContent = '⏸';
    document.querySelector('#mute').textContent = '🔊🔇';
  });
  const wrong = [];
  const seen = new Set();
  for (const theme of THEMES) {
    await page.selectOption('#theme', theme);
    for (const skin of [true, false]) {
      await page.evaluate(on => { document.getElementById('mp3-skin-css').disabled = !on; }, skin);
      const got = await page.evaluate(symbols => {
        const out = [];
        const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        for (let n; (n = walk.nextNode());) {
          const found = symbols.filter(s => n.data.includes(s));
          if (!found.length || n.parentElement.closest('script')) continue;
          out.push({ where: n.parentElement.tagName.toLowerCase() + (n.parentElement.id ? '#' + n.parentElement.id : ''), found, stack: getComputedStyle(n.parentElement).fontFamily });
        }
        return out;
      }, SYMBOLS);
      for (const g of got) {
        g.found.forEach(s => seen.add(s));
        if (!g.stack.endsWith(STACK_END)) wrong.push(`${theme} ${skin ? 'with' : 'without'} skin layer: ${g.where} (${g.found.join('')}) in ${g.stack}`);
      }
    }
  }
  assert.deepEqual([...seen].sort(), [...SYMBOLS].sort(), 'the page shows every symbol somewhere');
  assert.deepEqual(wrong, []);
});
