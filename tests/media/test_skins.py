"""The hundred skin photos: vinyl-05 in assets/ (the executable embeds it),
the other 99 in skins/. Each is a baseline JPEG in a JFIF 1.01 file with no
density unit and 1:1 pixels, 640 x 400, three 8-bit components sampled
2x2, 1x1, 1x1 (YCbCr 4:2:0) of at most 80 KiB, with under 1 % of its
pixels at 0 or at 254 and over in any channel; skins/ holds at most 8 MiB.

Under the page's veil every photo keeps at least 4 levels of texture, its
8x8 JPEG blocks do not show, and the painters that read a lookup table at
a scale of their own never bring their marks round again.

Run from the repository root (CTest does): python3 tests/media/test_skins.py
The markers are read straight from the bytes; ffmpeg (Debian package ffmpeg)
decodes the pixels, numpy (python3-numpy) measures them.
"""

import hashlib
import os
import struct
import subprocess
import types
import unittest

import numpy as np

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


def pixels(path):
    """The decoded photo as a (400, 640, 3) array of 0..255."""
    rgb = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-sws_flags", "accurate_rnd+full_chroma_int", "-"],
                         check=True, capture_output=True).stdout
    return np.frombuffer(rgb, np.uint8).reshape(400, 640, 3)


def clipped_shares(px):
    """Share of pixels at 0 and at 254 or over, per channel: [(low, high)] for R, G, B."""
    return [(float((px[..., c] == 0).mean()), float((px[..., c] >= 254).mean())) for c in range(3)]


def luminance(px):
    px = np.asarray(px, float)
    return px[..., 0] * 0.299 + px[..., 1] * 0.587 + px[..., 2] * 0.114


def gauss(a, sigma):
    """Gaussian blur of a 2-D array, mirrored at the edges."""
    pad = int(3 * sigma) + 2
    b = np.pad(a, pad, mode="reflect")
    fy = np.fft.fftfreq(b.shape[0])[:, None]
    fx = np.fft.fftfreq(b.shape[1])[None, :]
    g = np.exp(-2 * np.pi ** 2 * sigma ** 2 * (fx ** 2 + fy ** 2))
    return np.real(np.fft.ifft2(np.fft.fft2(b) * g))[pad:pad + a.shape[0], pad:pad + a.shape[1]]


# the page's veil over the photo: rgba(8,10,14) from .52 at the top to .64 at the bottom
VEIL = np.array([8.0, 10.0, 14.0])
VEIL_ALPHA = (0.52 + 0.12 * np.arange(400) / 399)[:, None, None]
MIN_TEXTURE = 4.0
MAX_BLOCKING = 1.35


def texture_under_veil(px):
    """Levels (of 255) by which the veiled photo's luminance strays from its
    blur at 16 px: the texture a viewer of the page still sees."""
    y = luminance(px * (1 - VEIL_ALPHA) + VEIL * VEIL_ALPHA)
    return float((y - gauss(y, 16)).std())


def blocking(px):
    """Mean luminance step between neighbours across the 8x8 block borders,
    over the mean step between neighbours inside the blocks."""
    y = luminance(px)
    dx, dy = np.abs(np.diff(y, axis=1)), np.abs(np.diff(y, axis=0))
    bx, by = np.arange(dx.shape[1]) % 8 == 7, np.arange(dy.shape[0]) % 8 == 7
    border = (dx[:, bx].sum() + dy[by].sum()) / (dx[:, bx].size + dy[by].size)
    inside = (dx[:, ~bx].sum() + dy[~by].sum()) / (dx[:, ~bx].size + dy[~by].size)
    return float(border / inside)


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
                for channel, (low, high) in zip("RGB", clipped_shares(pixels(skin_path(name)))):
                    self.assertLess(low, MAX_CLIPPED, "%s at 0 on %.2f %%" % (channel, 100 * low))
                    self.assertLess(high, MAX_CLIPPED, "%s at 254+ on %.2f %%" % (channel, 100 * high))

    def test_texture_shows_under_the_veil_and_blocks_do_not(self):
        table, failing = [], []
        for name in CATALOGUE:
            px = pixels(skin_path(name))
            texture, steps = texture_under_veil(px), blocking(px)
            table.append("%-13s texture %5.2f  block step %.3f" % (name, texture, steps))
            if texture < MIN_TEXTURE or steps > MAX_BLOCKING:
                failing.append(table[-1])
        if failing:
            self.fail("texture under %.1f levels or blocks over %.2fx:\n%s"
                      % (MIN_TEXTURE, MAX_BLOCKING, "\n".join(failing)))

    def test_skins_folder_fits_the_budget(self):
        total = sum(os.path.getsize(os.path.join(SKINS_DIR, n))
                    for n in os.listdir(SKINS_DIR))
        self.assertLessEqual(total, MAX_SKINS_BYTES)


def correlation(a, b):
    a, b = a - a.mean(), b - b.mean()
    return float((a * b).sum() / np.sqrt((a * a).sum() * (b * b).sum() + 1e-12))


def along(y, py, px):
    """Bilinear lookup of y at (py, px), all inside the picture."""
    y0 = np.minimum(np.floor(py).astype(int), y.shape[0] - 2)
    x0 = np.minimum(np.floor(px).astype(int), y.shape[1] - 2)
    fy, fx = py - y0, px - x0
    return (y[y0, x0] * (1 - fy) * (1 - fx) + y[y0, x0 + 1] * (1 - fy) * fx
            + y[y0 + 1, x0] * fy * (1 - fx) + y[y0 + 1, x0 + 1] * fy * fx)


def autocorrelation(v):
    """Normalised correlation of v with itself shifted by 0, 1, 2, ... samples."""
    n = len(v)
    f = np.fft.rfft(v, 2 * n)
    num = np.fft.irfft(f * np.conj(f))[:n]
    sq = np.concatenate([[0.0], np.cumsum(v * v)])
    head, tail = sq[n - np.arange(n)], sq[n] - sq[np.arange(n)]
    return num / np.sqrt(head * tail + 1e-12)


# stainless-02 is brushed in circles around a point below the frame
BRUSHING_CENTRE = (480.0, 192.0)
ARC_LAGS = np.arange(0.15, 1.4, 0.0005)     # radians


def arc_repeat(px, centre=BRUSHING_CENTRE):
    """The highest mean correlation of the picture's fine detail along the
    circles around centre with itself turned by one of ARC_LAGS."""
    y = luminance(px)
    d = y - gauss(y, 3)
    rows = []
    for r in range(120, 640, 4):
        th = np.arange(-np.pi, 0, 1.0 / r)
        py, px_ = centre[0] + r * np.sin(th), centre[1] + r * np.cos(th)
        inside = (py >= 0) & (py <= d.shape[0] - 1) & (px_ >= 0) & (px_ <= d.shape[1] - 1)
        if inside.sum() > r * ARC_LAGS[-1] + 150:
            rows.append(autocorrelation(along(d, py[inside], px_[inside]))[np.round(ARC_LAGS * r).astype(int)])
    return float(np.mean(rows, axis=0).max())


def far_row_repeat(px):
    """Mean correlation of each far row's fine detail with itself shifted by
    the width a 640-wide table laid on the water plane takes in that row
    (the painter sets row y at distance 60 / (y/400 + 0.08), 6 units a step)."""
    y = luminance(px)
    d = y - gauss(y, 3)
    found = []
    for row in range(0, 100):
        period = int(round(640 * 640 / (6 * 60 / (row / 400 + 0.08))))
        if period <= 320:
            found.append(correlation(d[row, :-period], d[row, period:]))
    return float(np.mean(found))


MAX_REPEAT = 0.3


def load_painter():
    """tools/skins/paint.py as a module of its own (it is a script, not a package)."""
    path = os.path.join("tools", "skins", "paint.py")
    module = types.ModuleType("paint")
    module.__file__ = path
    with open(path) as f:
        exec(compile(f.read(), path, "exec"), module.__dict__)
    return module


class PaintersDoNotRepeat(unittest.TestCase):
    """A render of the painters that read a lookup table at a scale of their
    own: no correlation peak where the table would come round again."""

    @classmethod
    def setUpClass(cls):
        cls.paint = load_painter()

    def test_brushed_circles_and_open_water(self):
        cases = [("stainless-02", arc_repeat), ("water-02", far_row_repeat), ("water-04", far_row_repeat)]
        table = []
        for name, measure in cases:
            table.append((name, round(measure(self.paint.paint(name)), 2)))
        self.assertEqual([c for c in table if c[1] > MAX_REPEAT], [],
                         "correlation at the wrap-around period over %.1f: %s" % (MAX_REPEAT, table))


class MeasuresSeeTheFault(unittest.TestCase):
    """The measures themselves, on small fixtures that show each fault."""

    def setUp(self):
        self.rng = np.random.default_rng(7)

    def test_a_flat_photo_has_no_texture_and_grain_has(self):
        flat = np.full((400, 640, 3), 40.0)
        grain = np.clip(128 + 30 * self.rng.standard_normal((400, 640, 1)), 0, 255) * np.ones(3)
        self.assertLess(texture_under_veil(flat), 0.1)
        self.assertGreater(texture_under_veil(grain), MIN_TEXTURE)

    def test_flat_eight_by_eight_blocks_show(self):
        blocks = np.kron(self.rng.random((50, 80)) * 60 + 20, np.ones((8, 8)))
        fine = blocks + 2 * self.rng.standard_normal((400, 640))
        smooth = gauss(self.rng.standard_normal((400, 640)), 2) * 40 + 100
        self.assertGreater(blocking(fine[..., None] * np.ones(3)), 3)
        self.assertLess(blocking(smooth[..., None] * np.ones(3)), 1.1)

    def test_marks_that_come_round_again_are_seen(self):
        cy, cx = BRUSHING_CENTRE
        yy, xx = np.mgrid[0:400, 0:640].astype(float)
        r, th = np.hypot(yy - cy, xx - cx), np.arctan2(yy - cy, xx - cx)
        table = self.rng.standard_normal(2000)
        spokes = table[((th % (640 / 700)) * 120).astype(int)] * 20 + 100
        self.assertGreater(arc_repeat(spokes[..., None] * np.ones(3)), 0.8)
        wrapped = np.zeros((400, 640))
        for row in range(400):
            period = int(round(640 * 640 / (6 * 60 / (row / 400 + 0.08))))
            wrapped[row] = np.resize(self.rng.standard_normal(period), 640) * 20 + 100
        self.assertGreater(far_row_repeat(wrapped[..., None] * np.ones(3)), 0.8)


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
