"""The six demo tracks in library/: each decodes as 44.1 kHz stereo MP3 of
3 to 4 minutes with the playlist's ID3v2 title and artist, the album
"Lagoon 07" and the genre "Reggae"; together they stay within 40 MiB. Each
plays at -16 LUFS +- 1 with true peaks at or under -1 dBTP, never drops
under -45 dBFS for 0.15 s or more between its first and last sound, and ends
within 1.5 s of its last sound falling under -60 dBFS.

Levels are RMS over both channels in 20 ms blocks; 0.15 s of quiet always
holds 7 whole blocks, so a run of 7 quiet blocks is a gap.

Run from the repository root (CTest does): python3 tests/media/test_tracks.py
Needs ffprobe and ffmpeg (Debian package ffmpeg).
"""

import json
import os
import re
import subprocess
import unittest

LIBRARY = "library"
ALBUM = "Lagoon 07"
GENRE = "Reggae"
MAX_TOTAL_BYTES = 40 * 1024 * 1024
MIN_SECONDS, MAX_SECONDS = 180.0, 240.0
LOUDNESS, LOUDNESS_TOLERANCE = -16.0, 1.0
MAX_TRUE_PEAK = -1.0
BLOCK = 882                      # 20 ms at 44.1 kHz
GAP_LEVEL, GAP_BLOCKS = -45.0, 7
TAIL_LEVEL, MAX_TAIL = -60.0, 1.5

# file name, title, artist: the playlist, in order
TRACKS = [
    ("island-morning-kaya-roots.mp3", "Island Morning", "Kaya Roots"),
    ("dub-plate-special-king-echo.mp3", "Dub Plate Special", "King Echo"),
    ("palm-tree-radio-the-skylarks.mp3", "Palm Tree Radio", "The Skylarks"),
    ("slow-tide-marley-avenue.mp3", "Slow Tide", "Marley Avenue"),
    ("golden-dub-zion-sound.mp3", "Golden Dub", "Zion Sound"),
    ("beach-shack-blues-coral-reef-band.mp3", "Beach Shack Blues", "Coral Reef Band"),
]


def probe(path):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", path],
        check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def id3v2_version(path):
    with open(path, "rb") as f:
        head = f.read(10)
    return head[3] if head[:3] == b"ID3" else None


def block_levels(path):
    """RMS level in dBFS of each whole 20 ms block of the decoded track."""
    graph = ("asetnsamples=n=%d:p=0,astats=metadata=1:reset=1:measure_perchannel=none:"
             "measure_overall=RMS_level,ametadata=mode=print:key=lavfi.astats.Overall.RMS_level:file=-"
             % BLOCK)
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-af", graph, "-f", "null", "-"],
                         check=True, capture_output=True, text=True).stdout
    levels = [float(v) if v not in ("-inf", "inf", "nan") else -200.0
              for v in re.findall(r"RMS_level=(\S+)", out)]
    return levels[:-1]  # the last block may be short


def loudness(path):
    """Integrated loudness (LUFS) and true peak (dBTP) as ffmpeg's ebur128 filter measures them."""
    err = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", path,
                          "-af", "ebur128=peak=true", "-f", "null", "-"],
                         check=True, capture_output=True, text=True).stderr
    summary = err[err.rindex("Summary:"):]
    lufs = float(re.search(r"I:\s+(-?[\d.]+) LUFS", summary).group(1))
    peak = float(re.search(r"Peak:\s+(-?[\d.]+|-inf) dBFS", summary).group(1))
    return lufs, peak


def gaps(levels):
    """(start s, length s) of each run of GAP_BLOCKS or more blocks under GAP_LEVEL
    between the first and the last block above it."""
    loud = [i for i, v in enumerate(levels) if v > GAP_LEVEL]
    found, run = [], 0
    for i in range(loud[0], loud[-1] + 1):
        if levels[i] < GAP_LEVEL:
            run += 1
            continue
        if run >= GAP_BLOCKS:
            found.append((round((i - run) * BLOCK / 44100, 2), round(run * BLOCK / 44100, 2)))
        run = 0
    return found


class Tracks(unittest.TestCase):
    def test_each_track_decodes_with_its_tags(self):
        for name, title, artist in TRACKS:
            with self.subTest(track=name):
                path = os.path.join(LIBRARY, name)
                self.assertTrue(os.path.isfile(path), path + " is missing")
                self.assertIn(id3v2_version(path), (3, 4), "no ID3v2 tag at the start")
                info = probe(path)
                audio = [s for s in info["streams"] if s["codec_type"] == "audio"]
                self.assertEqual(len(audio), 1)
                stream = audio[0]
                self.assertEqual(info["format"]["format_name"], "mp3")
                self.assertEqual(stream["codec_name"], "mp3")
                self.assertEqual(stream["sample_rate"], "44100")
                self.assertEqual(stream["channels"], 2)
                duration = float(info["format"]["duration"])
                self.assertGreaterEqual(duration, MIN_SECONDS)
                self.assertLessEqual(duration, MAX_SECONDS)
                tags = {k.lower(): v for k, v in info["format"].get("tags", {}).items()}
                self.assertEqual(tags.get("title"), title)
                self.assertEqual(tags.get("artist"), artist)
                self.assertEqual(tags.get("album"), ALBUM)
                self.assertEqual(tags.get("genre"), GENRE)

    def test_library_holds_exactly_the_playlist(self):
        found = sorted(n for n in os.listdir(LIBRARY) if n.endswith(".mp3"))
        self.assertEqual(found, sorted(name for name, _, _ in TRACKS))

    def test_tracks_fit_in_forty_mebibytes(self):
        total = sum(os.path.getsize(os.path.join(LIBRARY, name)) for name, _, _ in TRACKS)
        self.assertLessEqual(total, MAX_TOTAL_BYTES)

    def test_loudness_and_true_peak(self):
        for name, _, _ in TRACKS:
            with self.subTest(track=name):
                lufs, peak = loudness(os.path.join(LIBRARY, name))
                self.assertLessEqual(abs(lufs - LOUDNESS), LOUDNESS_TOLERANCE, "integrated %.1f LUFS" % lufs)
                self.assertLessEqual(peak, MAX_TRUE_PEAK, "true peak %.1f dBTP" % peak)

    def test_no_gap_and_no_dead_air_at_the_end(self):
        for name, _, _ in TRACKS:
            with self.subTest(track=name):
                levels = block_levels(os.path.join(LIBRARY, name))
                self.assertGreater(len(levels), MIN_SECONDS * 44100 / BLOCK)
                self.assertEqual(gaps(levels), [], "(start, length) of quiet runs")
                last = max(i for i, v in enumerate(levels) if v > TAIL_LEVEL)
                tail = (len(levels) - 1 - last) * BLOCK / 44100
                self.assertLessEqual(tail, MAX_TAIL, "%.2f s after the last sound" % tail)

    def test_the_gap_rule_sees_a_gap(self):
        self.assertEqual(gaps([-20.0] * 3 + [-50.0] * GAP_BLOCKS + [-20.0] * 3), [(0.06, 0.14)])
        self.assertEqual(gaps([-80.0] * 20 + [-20.0] + [-50.0] * (GAP_BLOCKS - 1) + [-20.0] + [-80.0] * 20), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
