"""The six demo tracks in library/: each decodes as 44.1 kHz stereo MP3 of
60 to 180 seconds with the playlist's ID3v2 title and artist and the album
"Lagoon 07"; together they stay within 16 MiB.

Run from the repository root (CTest does): python3 tests/media/test_tracks.py
Needs ffprobe (Debian package ffmpeg).
"""

import json
import os
import subprocess
import unittest

LIBRARY = "library"
ALBUM = "Lagoon 07"
MAX_TOTAL_BYTES = 16 * 1024 * 1024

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
                self.assertGreaterEqual(duration, 60.0)
                self.assertLessEqual(duration, 180.0)
                tags = {k.lower(): v for k, v in info["format"].get("tags", {}).items()}
                self.assertEqual(tags.get("title"), title)
                self.assertEqual(tags.get("artist"), artist)
                self.assertEqual(tags.get("album"), ALBUM)

    def test_library_holds_exactly_the_playlist(self):
        found = sorted(n for n in os.listdir(LIBRARY) if n.endswith(".mp3"))
        self.assertEqual(found, sorted(name for name, _, _ in TRACKS))

    def test_tracks_fit_in_sixteen_mebibytes(self):
        total = sum(os.path.getsize(os.path.join(LIBRARY, name)) for name, _, _ in TRACKS)
        self.assertLessEqual(total, MAX_TOTAL_BYTES)


if __name__ == "__main__":
    unittest.main(verbosity=2)
