// ESLint over the page's modules, the tests and the bench scripts (scripts/check.sh runs it).
import js from '@eslint/js';
import globals from 'globals';

// The page's names that tests read inside the page (page.evaluate): the window-level names the
// page keeps for them, and the seam window.lagoon.
const PAGE_NAMES = Object.fromEntries(['audio', 'playing', 'ctx', 'analyser', 'srcNode', 'eqNodes', 'playTrack',
  'ensureCtx', 'demoTone', 'stopDemo', 'setTheme', '$', '$$', 'q', 'THEMES', 'mp3ApplySkin', 'MP3_SKINS',
  'clock', 'demoOsc', 'bin', 'OwnMusic', 'lagoonDub', 'lagoon', 'axe'].map(n => [n, 'readonly']));

const rules = {
  ...js.configs.recommended.rules,
  'no-undef': 'error',
  'no-implicit-globals': 'error',
  'no-func-assign': 'error',
  'no-redeclare': 'error',
  'no-shadow': 'error',
  // An error caught to be ignored keeps its name: catch (e) { /* why */ }.
  'no-unused-vars': ['error', { caughtErrors: 'none', ignoreRestSiblings: true }],
};

export default [
  { ignores: ['build/**', 'node_modules/**'] },
  {
    files: ['web/**/*.js'],
    languageOptions: { ecmaVersion: 2023, sourceType: 'module', globals: { ...globals.browser } },
    rules,
  },
  // Made by tools/glyphs/make-glyphs.py: a classic script of the page.
  {
    files: ['web/glyphs.js'],
    languageOptions: { sourceType: 'script' },
  },
  {
    files: ['web/tags-worker.js'],
    languageOptions: { globals: { ...globals.worker } },
  },
  {
    files: ['tests/**/*.mjs', 'tests/**/*.js', 'bench/**/*.mjs', 'eslint.config.js'],
    languageOptions: { ecmaVersion: 2023, sourceType: 'module', globals: { ...globals.node } },
    rules,
  },
  // Browser tests and the page bench run functions inside the page as well.
  {
    files: ['tests/browser/**/*.mjs', 'bench/**/*.mjs'],
    languageOptions: { globals: { ...globals.browser, ...PAGE_NAMES } },
  },
];
