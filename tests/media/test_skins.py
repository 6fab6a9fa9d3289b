"""The hundred skin photos: vinyl-05 in assets/ (the executable embeds it),
the other 99 in skins/. Each is a baseline JPEG in a JFIF 1.01 file with no
density unit and 1:1 pixels, 640 x 400, three 8-bit components sampled
2x2, 1x1, 1x1 (YCbCr 4:2:0) of at most 80 KiB, with under 1 % of its
pixels at 0 or 255 in any channel; skins/ holds at most 8 MiB.

Run from the repository root (CTest does): python3 tests/media/test_skins.py
The markers are read straight from the bytes; ffmpeg (Debian package ffmpeg)
decodes the pixels.
"""

import hashlib
import os
import struct
import subprocess
import unittest

SKINS_DIR = "skins"
DEFAULT_SKIN = "vinyl-05"
DEFAULT_PATH = os.path.join("assets", "vinyl-05.jpg")
MAX_SKINS_BYTES = 8 * 1024 * 1024
MAX_PHOTO_BYTES = 80 * 1024
MAX_CLIPPED = 0.01

MATERIALS = ("cement rust wood plants vinyl stainless sand marble leather carbon "
             "brick granite slate copper brass denim paper glass water bark").split()
CATALOGUE = [f"{m}-{i:02d}" for m in MATERIALS for i in range(1, 6)]

# start-of-frame markers other than baseline SOF0: extended, progressive,
# lossless, hierarchical and arithmetic-coded frames
OTHER_SOF = {0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF}


class FormatError(Exception):
    pass


def check_jpeg(data):
    """Raises FormatError unless data is the skin format; returns the frame
    facts (precision, height, width, [(id, sampling byte), ...])."""
    if data[:2] != b"\xff\xd8":
        raise FormatError("no SOI")
    pos = 2
    segments = []
    while True:
        if pos + 4 > len(data) or data[pos] != 0xFF:
            raise FormatError("no marker at %d" % pos)
        marker = data[pos + 1]
        if marker == 0xDA:            # start of scan: the header ends here
            break
        (length,) = struct.unpack(">H", data[pos + 2:pos + 4])
        body = data[pos + 4:pos + 2 + length]
        if len(body) != length - 2:
            raise FormatError("segment %02X runs past the end" % marker)
        segments.append((marker, body))
        pos += 2 + length
    if not data.endswith(b"\xff\xd9"):
        raise FormatError("no EOI")

    if not segments or segments[0][0] != 0xE0:
        raise FormatError("first segment is not APP0")
    app0 = segments[0][1]
    if app0[:5] != b"JFIF\x00":
        raise FormatError("APP0 is not JFIF")
    major, minor, unit, xd, yd = struct.unpack(">BBBHH", app0[5:12])
    if (major, minor) != (1, 1):
        raise FormatError("JFIF version %d.%02d" % (major, minor))
    if unit != 0 or (xd, yd) != (1, 1):
        raise FormatError("density unit %d, %d:%d" % (unit, xd, yd))

    frames = [(m, b) for m, b in segments if m == 0xC0 or m in OTHER_SOF]
    if len(frames) != 1 or frames[0][0] != 0xC0:
        raise FormatError("not one baseline SOF0 frame: %s"
                          % [hex(m) for m, _ in frames])
    sof = frames[0][1]
    precision, height, width, ncomp = struct.unpack(">BHHB", sof[:6])
    comps = [(sof[6 + 3 * i], sof[7 + 3 * i]) for i in range(ncomp)]
    if precision != 8 or (width, height) != (640, 400):
        raise FormatError("%d-bit %dx%d" % (precision, width, height))
    if [s for _, s in comps] != [0x22, 0x11, 0x11]:
        raise FormatError("sampling %s" % ["%x" % s for _, s in comps])
    return precision, height, width, comps


def clipped_shares(path):
    """Share of pixels at 0 and at 255, per channel: [(low, high)] for R, G, B."""
    rgb = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-sws_flags", "accurate_rnd+full_chroma_int", "-"],
                         check=True, capture_output=True).stdout
    n = len(rgb) // 3
    return [(rgb[c::3].count(0) / n, rgb[c::3].count(255) / n) for c in range(3)]


def skin_path(name):
    if name == DEFAULT_SKIN:
        return DEFAULT_PATH
    return os.path.join(SKINS_DIR, name + ".jpg")


class CatalogueOfPhotos(unittest.TestCase):
    def test_every_skin_has_a_photo_in_the_format(self):
        self.assertEqual(len(CATALOGUE), 100)
        for name in CATALOGUE:
            with self.subTest(name=name):
                path = skin_path(name)
                self.assertTrue(os.path.isfile(path), path)
                with open(path, "rb") as f:
                    data = f.read()
                try:
                    check_jpeg(data)
                except FormatError as e:
                    self.fail("%s: %s" % (path, e))

    def test_photos_differ_from_each_other(self):
        seen = {}
        for name in CATALOGUE:
            with open(skin_path(name), "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            self.assertNotIn(digest, seen, "%s repeats %s" % (name, seen.get(digest)))
            seen[digest] = name

    def test_each_photo_fits_in_eighty_kibibytes(self):
        for name in CATALOGUE:
            with self.subTest(name=name):
                self.assertLessEqual(os.path.getsize(skin_path(name)), MAX_PHOTO_BYTES)

    def test_under_one_percent_of_pixels_clipped_in_any_channel(self):
        for name in CATALOGUE:
            with self.subTest(name=name):
                for channel, (low, high) in zip("RGB", clipped_shares(skin_path(name))):
                    self.assertLess(low, MAX_CLIPPED, "%s at 0 on %.2f %%" % (channel, 100 * low))
                    self.assertLess(high, MAX_CLIPPED, "%s at 255 on %.2f %%" % (channel, 100 * high))

    def test_skins_folder_fits_the_budget(self):
        total = sum(os.path.getsize(os.path.join(SKINS_DIR, n))
                    for n in os.listdir(SKINS_DIR))
        self.assertLessEqual(total, MAX_SKINS_BYTES)


def patched(data, offset, new):
    return data[:offset] + new + data[offset + len(new):]


class FormatCheckRejects(unittest.TestCase):
    """The checker itself: the default photo passes, and each way of
    missing the format, patched into its bytes, is caught."""

    @classmethod
    def setUpClass(cls):
        with open(DEFAULT_PATH, "rb") as f:
            cls.good = f.read()
        cls.sof = cls.good.index(b"\xff\xc0")

    def test_default_photo_passes(self):
        self.assertEqual(check_jpeg(self.good)[:3], (8, 400, 640))

    def test_broken_variants_fail(self):
        s = self.sof
        cases = [
            ("not a JPEG", b"\x89PNG" + self.good[4:]),
            ("JFIF 1.02", patched(self.good, 11, b"\x01\x02")),
            ("dots per inch", patched(self.good, 13, b"\x01\x00\x48\x00\x48")),
            ("2:1 pixels", patched(self.good, 15, b"\x02")),
            ("progressive", patched(self.good, s, b"\xff\xc2")),
            ("12-bit", patched(self.good, s + 4, b"\x0c")),
            ("800 wide", patched(self.good, s + 7, b"\x03\x20")),
            ("4:4:4", patched(self.good, s + 11, b"\x11")),
            ("4:2:2", patched(self.good, s + 11, b"\x21")),
            ("truncated", self.good[:-2]),
        ]
        for label, data in cases:
            with self.subTest(case=label):
                with self.assertRaises(FormatError):
                    check_jpeg(data)


if __name__ == "__main__":
    unittest.main(verbosity=1)
