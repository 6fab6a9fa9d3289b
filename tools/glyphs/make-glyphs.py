#!/usr/bin/python3
# Writes web/glyphs.js: a tiny TrueType font of the page's symbols (previous, next, play,
# pause, palm tree, palette, speaker, muted speaker) that the page adds to its fonts from its bytes. The page's font
# stacks name it after the colour emoji fonts, so the symbols still draw where none is installed.
# Needs Debian's python3-fonttools:  /usr/bin/python3 tools/glyphs/make-glyphs.py
import base64
import io
import math
import os

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UPM, ASCENT, DESCENT = 1000, 800, 200
FAMILY = "Lagoon Glyphs"


def poly(pen, points):
    # TrueType fills clockwise outlines (counter-clockwise ones inside them are holes), and
    # overlapping outlines of one direction merge: every polygon here is turned clockwise.
    area = sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]))
    if area > 0:
        points = points[::-1]
    pen.moveTo(points[0])
    for p in points[1:]:
        pen.lineTo(p)
    pen.closePath()


def ellipse(pen, cx, cy, rx, ry, hole=False, n=12):
    # Quadratic arcs through n on-curve points; off-curve points on the tangents' crossings.
    step = 2 * math.pi / n
    sign = 1 if hole else -1
    on = [(cx + rx * math.cos(sign * i * step), cy + ry * math.sin(sign * i * step)) for i in range(n)]
    k = 1 / math.cos(step / 2)
    off = [(cx + rx * k * math.cos(sign * (i + 0.5) * step), cy + ry * k * math.sin(sign * (i + 0.5) * step)) for i in range(n)]
    pen.moveTo(tuple(map(round, on[0])))
    for i in range(n):
        pen.qCurveTo(tuple(map(round, off[i])), tuple(map(round, on[(i + 1) % n])))
    pen.closePath()


def play(pen):
    poly(pen, [(220, -20), (220, 720), (820, 350)])


def pause(pen):
    poly(pen, [(230, -20), (230, 720), (430, 720), (430, -20)])
    poly(pen, [(570, -20), (570, 720), (770, 720), (770, -20)])


def skip(pen, forward):
    # Two triangles and a bar, drawn pointing forward and mirrored for previous.
    shapes = [[(100, 0), (100, 700), (460, 350)], [(440, 0), (440, 700), (800, 350)],
              [(800, 0), (800, 700), (900, 700), (900, 0)]]
    for s in shapes:
        poly(pen, s if forward else [(1000 - x, y) for x, y in s])


def palm(pen):
    # A leaning trunk, four fronds from its crown and two coconuts under it.
    poly(pen, [(440, -200), (540, -200), (600, 390), (530, 390)])
    for frond in [
        [(560, 420), (430, 530), (250, 550), (100, 460), (40, 290), (160, 400), (310, 450), (450, 430), (545, 375)],
        [(575, 420), (700, 535), (870, 525), (965, 405), (960, 250), (880, 380), (740, 445), (620, 425), (585, 380)],
        [(550, 430), (470, 610), (350, 710), (210, 735), (330, 640), (440, 530), (530, 410)],
        [(585, 430), (670, 615), (790, 705), (930, 710), (800, 630), (690, 535), (600, 410)],
    ]:
        poly(pen, frond)
    ellipse(pen, 520, 345, 45, 45)
    ellipse(pen, 625, 350, 45, 45)


def palette(pen):
    # The board, then a thumb hole and three blobs of paint left open.
    ellipse(pen, 500, 300, 440, 360)
    ellipse(pen, 640, 130, 80, 70, hole=True)
    for cx, cy in [(300, 440), (480, 540), (680, 460)]:
        ellipse(pen, cx, cy, 70, 60, hole=True)
    ellipse(pen, 260, 220, 75, 65, hole=True)


def speaker(pen, muted):
    # The box and cone; sound waves as two arcs of rings, or a cross when muted.
    poly(pen, [(80, 230), (80, 470), (250, 470), (470, 680), (470, 20), (250, 230)])
    if muted:
        poly(pen, [(560, 180), (620, 120), (940, 440), (880, 500)])
        poly(pen, [(560, 440), (880, 120), (940, 180), (620, 500)])
        return
    for r0, r1 in [(150, 230), (300, 380)]:
        # An arc from -50 to +50 degrees about the cone's mouth, as a band between two radii.
        angles = [math.radians(a) for a in range(-50, 51, 10)]
        outer = [(round(470 + r1 * math.cos(a)), round(350 + r1 * math.sin(a))) for a in angles]
        inner = [(round(470 + r0 * math.cos(a)), round(350 + r0 * math.sin(a))) for a in reversed(angles)]
        poly(pen, outer + inner)


GLYPHS = {
    0x23EE: ("previous", lambda p: skip(p, False)),
    0x23ED: ("next", lambda p: skip(p, True)),
    0x25B6: ("play", play),
    0x23F8: ("pause", pause),
    0x1F334: ("palm", palm),
    0x1F3A8: ("palette", palette),
    0x1F50A: ("speaker", lambda p: speaker(p, False)),
    0x1F507: ("muted", lambda p: speaker(p, True)),
}


def build():
    names = [".notdef"] + [n for n, _ in GLYPHS.values()]
    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({cp: name for cp, (name, _) in GLYPHS.items()})
    glyphs = {".notdef": TTGlyphPen(None).glyph()}
    for name, draw in GLYPHS.values():
        pen = TTGlyphPen(None)
        draw(pen)
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (UPM, 0) for n in names})
    fb.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT)
    fb.setupNameTable({"familyName": FAMILY, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=-DESCENT, usWinAscent=ASCENT, usWinDescent=DESCENT)
    fb.setupPost()
    out = io.BytesIO()
    fb.save(out)
    return out.getvalue()


def main():
    data = base64.b64encode(build()).decode()
    ranges = ", ".join(f"U+{cp:X}" for cp in sorted(GLYPHS))
    js = ("// Made by tools/glyphs/make-glyphs.py; do not edit.\n"
          "// The page's symbols as a font of its own, last in every font stack. It is made from its bytes\n"
          "// before the page is first laid out: a font fetched later would leave the text shaped\n"
          "// meanwhile with the fallback boxes.\n"
          "try {\n"
          f"  document.fonts.add(new FontFace('{FAMILY}', Uint8Array.from(atob('{data}'), c => c.charCodeAt(0)), {{ unicodeRange: '{ranges}' }}));\n"
          "} catch (e) { /* no FontFace: the symbols fall back to the system's fonts */ }\n")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "glyphs.js")
    with open(path, "w") as f:
        f.write(js)
    print(f"wrote {os.path.normpath(path)}: {len(js)} bytes")


if __name__ == "__main__":
    main()
