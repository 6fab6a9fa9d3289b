// Level matching (web/levels.js): the gain from a table of tag values, the peak guard, the modes,
// the default for untagged entries, and when an album counts as played in order.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  levelGain, dbToLinear, playsAlbumInOrder, hasGain, readUntagged, readLevelMode, DEFAULT_UNTAGGED_GAIN,
} from '../../web/levels.js';

const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-9, `${what}: ${a} is not ${b}`);

test('gains from tag values under each mode, with the peak guard (table)', () => {
  const full = { trackGain: -7.5, trackPeak: 0.9, albumGain: -6.2, albumPeak: 0.98 };
  const cases = [
    // [tags, mode, album in order, expected dB, source]
    [full, 'off', false, 0, 'off'],
    [full, 'track', false, -7.5, 'track'],
    [full, 'album', true, -6.2, 'album'],
    [full, 'album', false, -7.5, 'track'],
    [{ trackGain: 3, trackPeak: 0.5 }, 'track', false, 3, 'track'], // 0.5 × 1.41 = 0.71: fits
    [{ trackGain: 10, trackPeak: 0.5 }, 'track', false, 20 * Math.log10(2), 'track'], // guarded to 6.02
    [{ trackGain: 10, trackPeak: 1.2 }, 'track', false, -20 * Math.log10(1.2), 'track'], // an overshooting peak
    [{ albumGain: 4, albumPeak: 0.8 }, 'track', false, -20 * Math.log10(0.8), 'album'], // track mode, album gain only
    [{ trackGain: -2, trackPeak: 0.7 }, 'album', true, -2, 'track'], // album mode, track gain only
    [{ trackGain: 9 }, 'track', false, 9, 'track'], // no peak: the engine's limiter is the last guard
    [{ trackGain: 9, albumPeak: 0.5 }, 'track', false, 20 * Math.log10(2), 'track'], // the album's peak covers it
    [{ trackGain: 5, trackPeak: 0 }, 'track', false, 5, 'track'], // a zero peak is no peak
    [{ trackGain: NaN, albumGain: -3 }, 'track', false, -3, 'album'],
    [{}, 'track', false, DEFAULT_UNTAGGED_GAIN, 'default'],
    [undefined, 'album', true, DEFAULT_UNTAGGED_GAIN, 'default'],
    [{ trackPeak: 0.25 }, 'track', false, -6, 'default'],
  ];
  for (const [tags, mode, album, db, source] of cases) {
    const got = levelGain(tags, mode, { album });
    const what = `${JSON.stringify(tags)} ${mode}${album ? ' in order' : ''}`;
    near(got.db, db, what);
    assert.equal(got.source, source, what);
    const peak = tags && (source === 'album' ? tags.albumPeak : tags.trackPeak);
    if (peak > 0) assert.ok(dbToLinear(got.db) * peak <= 1 + 1e-12, `${what}: clips`);
  }
});

test('the default for untagged entries is adjustable and itself guarded', () => {
  assert.equal(levelGain({}, 'track', { untagged: -10 }).db, -10);
  assert.equal(levelGain({}, 'off', { untagged: -10 }).db, 0);
  near(levelGain({ trackPeak: 2 }, 'track', { untagged: 0 }).db, -20 * Math.log10(2), 'guarded default');
  assert.deepEqual(levelGain({}, 'track', { othersTagged: false }), { db: 0, source: 'default' }, 'nothing to match: as mastered');
  assert.equal(levelGain({ trackGain: -3 }, 'track', { othersTagged: false }).db, -3);
  assert.deepEqual([{}, { trackGain: 0 }, { albumGain: -1 }, { trackPeak: 1 }, null].map(hasGain), [false, true, true, false, false]);
  assert.deepEqual([-6, -18, 0, 1, -19, 2.5, '3', null].map(readUntagged), [-6, -18, 0, -6, -6, -6, -6, -6]);
  assert.deepEqual(['off', 'track', 'album', 'smart', undefined].map(readLevelMode), ['off', 'track', 'album', 'track', 'track']);
});

test('an album plays in order when a neighbour in the list is from the same album and nothing is shuffled', () => {
  const e = (album, folder = 'Roots', extra = {}) => ({ kind: 'taken', folder, album, artist: 'A' + Math.random(), ...extra });
  const list = [e('Lagoon 07'), e('Lagoon 07'), e('Other'), e(undefined), e('Lagoon 07', 'Elsewhere'), e('Lagoon 07')];
  const cases = [[0, false, true], [1, false, true], [2, false, false], [3, false, false], [4, false, false],
    [5, false, false], [0, true, false]];
  for (const [i, shuffle, want] of cases) assert.equal(playsAlbumInOrder(list, i, shuffle), want, `entry ${i} shuffle ${shuffle}`);
  const byArtist = [e('Hits', 'x', { albumArtist: 'Various' }), e('Hits', 'y', { albumArtist: 'Various' })];
  assert.equal(playsAlbumInOrder(byArtist, 0, false), true, 'one album artist across folders');
  const lib = [{ kind: 'library', folder: 0, path: 'A/1.mp3', album: 'X' }, { kind: 'library', folder: 0, path: 'B/2.mp3', album: 'X' },
    { kind: 'library', folder: 0, path: 'B/3.mp3', album: 'X' }];
  assert.deepEqual([0, 1, 2].map(i => playsAlbumInOrder(lib, i, false)), [false, true, true], 'library entries by their folder');
});
