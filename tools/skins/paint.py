#!/usr/bin/python3
"""Paints the 99 procedural skin photos (every skin but vinyl-05).

Usage: paint.py OUTDIR [name ...]
Writes OUTDIR/<name>.ppm (binary PPM, 640x400) for each asked-for skin (all
99 when no names are given) and prints "<name> <jpeg quality>" per picture,
for tools/make-skins.sh to encode.

Every picture is a height field and an albedo, lit like a photograph: soft
light from one side and a broad highlight, then a lighting of its own (the
direction light falls off across the frame, a lens falloff around an
off-centre point, a warm or cool cast), a touch of lens blur and film grain,
and a soft toe and shoulder that keep every channel off 0 and 255. The random
generator of each skin is seeded from its name, so the same numpy gives the
same bytes.
"""
import sys
import zlib

import numpy as np

H, W = 400, 640
MATERIALS = ("cement rust wood plants vinyl stainless sand marble leather carbon "
             "brick granite slate copper brass denim paper glass water bark").split()
YY, XX = np.mgrid[0:H, 0:W].astype(np.float64)


# ---------------------------------------------------------------- helpers

def hexc(s):
    return np.array([int(s[i:i + 2], 16) / 255.0 for i in (0, 2, 4)])


def norm(a):
    a = a - a.mean()
    s = a.std()
    return a / s if s > 0 else a


def unit(a):
    lo, hi = np.percentile(a, 0.5), np.percentile(a, 99.5)
    return np.clip((a - lo) / (hi - lo + 1e-12), 0, 1)


def noise(rng, beta=2.0, stretch=(1.0, 1.0), angle=0.0, lo=0.0, hi=0.5, shape=(H, W)):
    """Power-law noise, zero mean, unit deviation. stretch=(sx, sy) makes
    features longer along x (sx > 1) or y (sy > 1); angle turns them (deg);
    lo/hi limit the band in cycles per pixel. shape=(rows, columns) paints
    a table of another size: one larger than the coordinates it is read at
    never repeats."""
    fy = np.fft.fftfreq(shape[0])[:, None]
    fx = np.fft.fftfreq(shape[1])[None, :]
    a = np.deg2rad(angle)
    u = fx * np.cos(a) + fy * np.sin(a)
    v = -fx * np.sin(a) + fy * np.cos(a)
    f = np.sqrt((u * stretch[0]) ** 2 + (v * stretch[1]) ** 2)
    f[0, 0] = 1.0
    amp = f ** (-beta / 2.0)
    fr = np.sqrt(fx ** 2 + fy ** 2)
    amp *= np.exp(-(fr / hi) ** 4) if hi < 0.5 else 1.0
    if lo > 0:
        amp *= 1.0 - np.exp(-(f / lo) ** 2)
    amp[0, 0] = 0.0
    w = rng.standard_normal(shape)
    return norm(np.real(np.fft.ifft2(np.fft.fft2(w) * amp)))


def blur(a, sx, sy=None):
    """Gaussian blur; the picture is mirrored at its edges first, so that
    nothing bleeds in from the opposite side."""
    sy = sx if sy is None else sy
    if a.ndim == 3:
        return np.stack([blur(a[..., c], sx, sy) for c in range(a.shape[2])], -1)
    py, px = int(3 * sy) + 2, int(3 * sx) + 2
    b = np.pad(a, ((py, py), (px, px)), mode="reflect")
    fy = np.fft.fftfreq(b.shape[0])[:, None]
    fx = np.fft.fftfreq(b.shape[1])[None, :]
    g = np.exp(-2 * (np.pi ** 2) * ((fx * sx) ** 2 + (fy * sy) ** 2))
    return np.real(np.fft.ifft2(np.fft.fft2(b) * g))[py:py + a.shape[0], px:px + a.shape[1]]


def sample(a, y, x):
    """Bilinear lookup of a (H,W[,C]) at float coordinates, wrapping."""
    y0 = np.floor(y).astype(int)
    x0 = np.floor(x).astype(int)
    fy = (y - y0)[..., None] if a.ndim == 3 else y - y0
    fx = (x - x0)[..., None] if a.ndim == 3 else x - x0
    y0 %= a.shape[0]
    x0 %= a.shape[1]
    y1 = (y0 + 1) % a.shape[0]
    x1 = (x0 + 1) % a.shape[1]
    return (a[y0, x0] * (1 - fy) * (1 - fx) + a[y0, x1] * (1 - fy) * fx
            + a[y1, x0] * fy * (1 - fx) + a[y1, x1] * fy * fx)


def worley(rng, cell, sy=1.0, sx=1.0, jitter=1.0, offsets=False):
    """Cellular noise on a jittered grid of `cell` pixels (cells may be
    stretched by sx, sy). Returns distances F1, F2 (in cells) and the id of
    the nearest cell; with offsets, also the vector (in cells) from the
    nearest point to the pixel."""
    gy = YY / (cell * sy)
    gx = XX / (cell * sx)
    nh, nw = int(gy.max()) + 3, int(gx.max()) + 3
    pts = 0.5 + (rng.random((nh, nw, 2)) - 0.5) * jitter
    ci = np.floor(gy).astype(int)
    cj = np.floor(gx).astype(int)
    f1 = np.full((H, W), 9.0)
    f2 = np.full((H, W), 9.0)
    ident = np.zeros((H, W), int)
    oy = np.zeros((H, W))
    ox = np.zeros((H, W))
    for di in (-1, 0, 1):
        for dj in (-1, 0, 1):
            ii = ci + di + 1            # grid row 0 lies above the picture
            jj = cj + dj + 1
            vy = gy - (ii - 1 + pts[ii, jj, 0])
            vx = gx - (jj - 1 + pts[ii, jj, 1])
            d = np.hypot(vy, vx)
            closer = d < f1
            oy = np.where(closer, vy, oy)
            ox = np.where(closer, vx, ox)
            f2 = np.where(closer, f1, np.minimum(f2, d))
            ident = np.where(closer, ii * nw + jj, ident)
            f1 = np.where(closer, d, f1)
    if offsets:
        return f1, f2, ident, oy, ox
    return f1, f2, ident


def discs(rng, n, rmin, rmax):
    """n soft round spots of random radius at random places (a 0..1 mask),
    shaped as shallow dishes: the value is the depth at each pixel."""
    out = np.zeros((H, W))
    for _ in range(n):
        cy, cx = rng.random() * H, rng.random() * W
        r = rng.uniform(rmin, rmax) * (rng.random() ** 2 * 0.7 + 0.3)
        y0, y1 = max(int(cy - r - 2), 0), min(int(cy + r + 3), H)
        x0, x1 = max(int(cx - r - 2), 0), min(int(cx + r + 3), W)
        if y0 >= y1 or x0 >= x1:
            continue
        d = np.hypot(YY[y0:y1, x0:x1] - cy, XX[y0:y1, x0:x1] - cx)
        dish = np.sqrt(np.clip(1 - (d / r) ** 2, 0, 1))
        out[y0:y1, x0:x1] = np.maximum(out[y0:y1, x0:x1], dish)
    return out


def dents(rng, n, rmin, rmax):
    """n smooth round dents (hammer blows) of random radius and depth at random
    places; where blows overlap the deeper one shapes the metal, leaving
    curved ridges between them."""
    out = np.zeros((H, W))
    for _ in range(n):
        cy, cx = rng.random() * (H + 40) - 20, rng.random() * (W + 40) - 20
        r = rng.uniform(rmin, rmax)
        depth = rng.uniform(0.5, 1.0)
        y0, y1 = max(int(cy - r - 1), 0), min(int(cy + r + 2), H)
        x0, x1 = max(int(cx - r - 1), 0), min(int(cx + r + 2), W)
        if y0 >= y1 or x0 >= x1:
            continue
        q = ((YY[y0:y1, x0:x1] - cy) ** 2 + (XX[y0:y1, x0:x1] - cx) ** 2) / r ** 2
        out[y0:y1, x0:x1] = np.maximum(out[y0:y1, x0:x1], depth * np.clip(1 - q, 0, 1) ** 1.5)
    return out


def cell_values(rng, ident, n=1):
    v = rng.random((ident.max() + 1, n))
    return v[ident]


def ramp(t, stops):
    """Colour ramp: stops = [(pos, 'rrggbb'), ...] with ascending pos."""
    t = np.clip(t, 0, 1)
    pos = np.array([p for p, _ in stops])
    cols = np.array([hexc(c) for _, c in stops])
    out = np.empty(t.shape + (3,))
    for c in range(3):
        out[..., c] = np.interp(t, pos, cols[:, c])
    return out


def mix(a, b, m):
    m = m[..., None] if np.ndim(m) == 2 else m
    return a * (1 - m) + b * m


def light_field(cx=0.3, cy=0.3, reach=1.1, floor=0.45):
    """Soft pool of light centred at (cx, cy) in image fractions."""
    d = np.hypot((XX / W - cx) * 1.6, YY / H - cy)
    return floor + (1 - floor) * np.exp(-(d / reach) ** 2)


def shade(height, az=135.0, el=35.0, relief=1.0, gloss=0.0, power=30.0,
          amb=0.35):
    """Lambert plus Blinn highlight for a height field (pixels of height).
    az: direction the light comes from, degrees (0 = from the right,
    90 = from the top); el: elevation. Returns (diffuse, specular)."""
    gy, gx = np.gradient(height * relief)
    nz = 1.0 / np.sqrt(gx ** 2 + gy ** 2 + 1)
    nx, ny = -gx * nz, -gy * nz
    a, e = np.deg2rad(az), np.deg2rad(el)
    L = np.array([np.cos(e) * np.cos(a), -np.cos(e) * np.sin(a), np.sin(e)])
    ndl = nx * L[0] + ny * L[1] + nz * L[2]
    flat = L[2]
    diff = amb + (1 - amb) * np.clip(ndl, 0, None) / max(flat, 0.2)
    hv = L + np.array([0, 0, 1.0])
    hv /= np.linalg.norm(hv)
    specular = gloss * np.clip(nx * hv[0] + ny * hv[1] + nz * hv[2], 0, 1) ** power
    return diff, specular


# The light finish() adds to a picture that paint() relights (1: as painted).
_lift = [1.0]


def lum(img):
    return img[..., 0] * 0.299 + img[..., 1] * 0.587 + img[..., 2] * 0.114


def finish(rng, img, target=0.36, grain=0.018, soft=0.7, vignette=0.35):
    """Lens and film, drawn for each photo: light falling off across the frame
    from a side of its own, a lens falloff around an off-centre point, a warm
    or cool cast; slight blur, fine grain, tone to mid-dark. A soft toe and
    shoulder keep every channel off 0 and 255."""
    a = rng.uniform(0, 2 * np.pi)
    across = (XX / W - 0.5) * np.cos(a) + (YY / H - 0.5) * np.sin(a)  # -0.6 .. 0.6
    side = 1 - rng.uniform(0.08, 0.4) * (across + 0.6) / 1.2
    cx, cy = 0.5 + rng.uniform(-0.2, 0.2), 0.5 + rng.uniform(-0.15, 0.15)
    d = np.hypot((XX / W - cx) * 1.25, YY / H - cy)
    fall = vignette * rng.uniform(0.4, 1.2)
    warmth = rng.uniform(-0.05, 0.07)
    cast = np.array([1 + warmth, 1 + 0.2 * warmth, 1 - warmth])
    img = img * (side * np.clip(1 - fall * d ** 2 * 2.2, 0, None))[..., None] * cast
    img = np.clip(img, 0, None)
    img = blur(img, soft)
    if _lift[0] != 1.0:  # relit: flatter, brighter light and the detail brought out
        broad = blur(img, 12)
        light = np.maximum(lum(broad), 1e-4)
        flatter = (light / light.mean()) ** (_lift[0] ** -0.5 - 1)
        img = (broad + (img - broad) * _lift[0]) * flatter[..., None]
    m = lum(img).mean()
    img = img * (target * _lift[0] ** 0.5 / max(m, 1e-6))
    # roll off the highlights instead of clipping them
    img = np.where(img > 0.78, 0.78 + 0.19 * np.tanh((img - 0.78) / 0.19), img)
    g = blur(rng.standard_normal((H, W)), 0.6) * grain * 2.2
    img = img + g[..., None] * (0.4 + img)
    return keep_in_range(img)


def keep_in_range(img, lo=0.11, hi=0.94):
    """Soft toe and shoulder on the luminance, then each pixel's colour pulled
    towards its grey just enough that every channel stays within lo..hi: the
    margins leave room for the JPEG's own ringing around saturated colours."""
    y = lum(img)
    t = np.where(y > 0.86, 0.86 + 0.07 * np.tanh((y - 0.86) / 0.07), y)
    t = np.where(t < 0.12, 0.07 + 0.05 * np.exp((np.minimum(t, 0.12) - 0.12) / 0.05), t)
    c = blur(img - y[..., None], 1.2)  # colour noise finer than the JPEG's chroma grid only rings
    top, bottom = c.max(-1), c.min(-1)
    f = np.minimum(1.0, np.minimum((hi - t) / np.maximum(top, 1e-9), (t - lo) / np.maximum(-bottom, 1e-9)))
    return t[..., None] + c * np.clip(f, 0, 1)[..., None]


# --------------------------------------------------------------- materials

def cement(rng, k):
    tint = ["8a8a86", "948a7c", "6a6862", "b4a890", "7c7a76"][k]
    big = noise(rng, 2.6)
    mid = noise(rng, 3.2)
    fine = blur(noise(rng, 0.6, lo=0.05), 0.8)
    sandy = noise(rng, 1.8)
    pits = discs(rng, [260, 160, 60, 90, 200][k], 1.5, 6.0)
    height = 0.35 * fine + 0.25 * sandy + 6 * mid - 5 * pits
    alb = hexc(tint) * (1 + 0.13 * big + 0.05 * sandy + 0.04 * fine)[..., None]
    alb *= (1 - 0.55 * pits)[..., None]
    if k == 1:  # board-formed: imprint of sawn planks
        row = YY / 56.0 + 0.02 * noise(rng, 2.5)
        edge = np.abs(row - np.round(row))
        grain = noise(rng, 1.5, stretch=(30, 1))
        height += 6 * np.exp(-(edge / 0.03) ** 2) * -1 + 1.2 * grain
        alb *= (1 + 0.04 * grain - 0.1 * (np.floor(row) % 2))[..., None]
    if k == 0:  # architectural concrete: formwork tie holes in a grid, panel joints
        gy, gx = (YY - 100) / 200.0, (XX - 80) / 240.0
        d = np.hypot((gy - np.round(gy)) * 200, (gx - np.round(gx)) * 240)
        hole = np.clip(1 - d / 11, 0, 1) ** 0.5
        joint = np.exp(-(np.abs((XX - 200) / 240.0 - np.round((XX - 200) / 240.0)) * 240 / 1.5) ** 2)
        height += -8 * hole - 4 * joint
        alb *= (1 - 0.55 * hole - 0.3 * joint)[..., None]
    if k == 2:  # wet slab of exposed aggregate: pebbles in the cement
        peb = np.zeros((H, W))
        pcol = np.zeros((H, W, 3))
        for _ in range(900):
            cy, cx = rng.random() * H, rng.random() * W
            ry, rx = rng.uniform(3, 9), rng.uniform(3, 9)
            y0, y1 = max(int(cy - ry - 1), 0), min(int(cy + ry + 2), H)
            x0, x1 = max(int(cx - rx - 1), 0), min(int(cx + rx + 2), W)
            q = ((YY[y0:y1, x0:x1] - cy) / ry) ** 2 + ((XX[y0:y1, x0:x1] - cx) / rx) ** 2
            dome = np.sqrt(np.clip(1 - q, 0, 1))
            c = hexc(["8a7a66", "5a5048", "b0a490", "6a5a4a", "a08a70"][rng.integers(5)]) * rng.uniform(0.7, 1.2)
            take = dome > peb[y0:y1, x0:x1]
            peb[y0:y1, x0:x1] = np.where(take, dome, peb[y0:y1, x0:x1])
            pcol[y0:y1, x0:x1] = np.where(take[..., None], c, pcol[y0:y1, x0:x1])
        height += 5 * peb
        alb = mix(alb, pcol, np.clip(peb * 3, 0, 1))
        stain = unit(blur(noise(rng, 2.8), 6))
        alb *= (0.75 + 0.35 * stain)[..., None]
    if k == 3:  # warm render with trowel sweeps
        arc = np.sin(np.hypot(YY + 300, XX - 200) / 30.0 + 2.5 * noise(rng, 3.0))
        height += 3 * np.abs(arc) ** 3 * (noise(rng, 2.0) > -0.3)
        alb *= (1 + 0.05 * arc)[..., None]
    if k == 4:  # cracked
        f1, f2, _ = worley(rng, 170, jitter=0.9)
        wob = 0.04 * noise(rng, 1.8)
        crack = np.exp(-((f2 - f1 + wob) / 0.012) ** 2) * (noise(rng, 2.0) > -0.7)
        crack = blur(crack, 0.6)
        height -= 10 * crack
        alb *= (1 - 0.7 * crack)[..., None]
    az, el = [(150, 30), (100, 22), (60, 40), (200, 35), (130, 25)][k]
    diff, specular = shade(height, az, el, relief=0.6, gloss=[0, 0, 0.25, 0.08, 0][k], power=12)
    lf = light_field(*[(0.25, 0.2), (0.5, 0.0), (0.7, 0.3), (0.4, 0.5), (0.2, 0.4)][k])
    img = alb * diff[..., None] * lf[..., None] + specular[..., None] * 0.6
    return finish(rng, img, target=[0.36, 0.36, 0.26, 0.40, 0.33][k])


def rust(rng, k):
    f = [1.0, 1.3, 0.7, 1.0, 1.0][k]
    base = noise(rng, 2.4, hi=0.3)
    det = noise(rng, 2.3)
    flakes = noise(rng, 2.6)
    c1, c2, cid = worley(rng, 7, jitter=1.0)
    crust = 1 - np.clip(c1, 0, 1)
    stops = [(0.0, "2a1208"), (0.35, "6b2a0e"), (0.6, "a4481a"), (0.8, "c06a2a"), (1.0, "d9914a")]
    if k == 2:
        stops = [(0.0, "1e0d07"), (0.4, "4a1f0c"), (0.7, "7a3414"), (1.0, "a85a28")]
    t = unit(0.6 * base + 0.45 * det + 0.25 * cell_values(rng, cid)[..., 0] + 0.1 * crust)
    alb = ramp(t, stops)
    height = 1.5 * det + 3.0 * np.maximum(flakes, 0) + 1.2 * crust
    if k == 1:  # flaking teal paint
        paint = blur((0.8 * base + 0.5 * flakes) > 0.45, 0.8)
        pcol = hexc("3f6f73") * (1 + 0.08 * det)[..., None]
        alb = mix(alb, pcol, paint)
        height = height * (1 - paint) + (4 + 0.3 * det) * paint
    if k == 2:  # black paint lifting off in flakes, rust beneath
        lift = noise(rng, 2.2) + 0.4 * noise(rng, 1.0)
        paint = blur((lift > 0.25).astype(float), 0.7)
        rim = np.exp(-((lift - 0.25) / 0.05) ** 2)
        alb = mix(alb, hexc("16181a") * (1 + 0.15 * det)[..., None], paint)
        alb = mix(alb, hexc("c07a3a"), rim * 0.5)
        height = height * (1 - paint) + (5 + 0.2 * det) * paint + 2 * rim
    if k == 3:  # rust streaks running down
        streak = unit(noise(rng, 1.8, stretch=(1, 25)))
        alb = mix(alb, ramp(streak, [(0, "3a160a"), (0.6, "8c3a14"), (1, "c46a2c")]), 0.55)
    if k == 4:  # corrugated sheet, rust running down its ribs
        wave = np.sin(2 * np.pi * XX / 64.0)
        height += 9 * wave
        streak = unit(noise(rng, 1.8, stretch=(1, 30)))
        alb = mix(alb, ramp(streak, [(0, "2a1208"), (0.6, "6b2a0e"), (1, "a4481a")]), 0.45)
    if k == 0:
        pits = blur(np.maximum(noise(rng, 0.3, lo=0.1) - 2.4, 0), 0.8)
        height -= 8 * pits
        alb *= (1 - 1.5 * pits)[..., None]
    az, el = [(140, 35), (120, 30), (160, 25), (90, 40), (100, 50)][k]
    diff, specular = shade(height, az, el, relief=0.7 * f)
    lf = light_field(*[(0.3, 0.3), (0.6, 0.2), (0.4, 0.6), (0.5, 0.1), (0.2, 0.5)][k])
    img = alb * diff[..., None] * lf[..., None]
    return finish(rng, img, target=[0.30, 0.30, 0.22, 0.30, 0.30][k])


def wood(rng, k):
    # (plank height px or 0 for one board, ring spacing px, palette, gloss)
    plank, ring, stops, gloss, vertical = [
        (100, 9, [(0, "6b4320"), (0.5, "9a6a38"), (1, "b88a52")], 0.15, False),
        (0, 14, [(0, "2c170c"), (0.5, "4a2a16"), (1, "6a4024")], 0.35, False),
        (80, 7, [(0, "4a4742"), (0.5, "6e6a62"), (1, "8c877c")], 0.0, True),
        (130, 5, [(0, "4e1a0e"), (0.5, "7a2c16"), (1, "9a4424")], 0.5, False),
        (64, 11, [(0, "5a3a1c"), (0.5, "8a5a2e"), (1, "a87442")], 0.1, True),
    ][k]
    x, y = (YY, XX) if vertical else (XX, YY)
    L = H if not vertical else W
    if plank:
        row = np.floor(y / plank)
        off = (row * 7919 % 613) * 3.1
        yl = y - row * plank
    else:
        row = np.zeros_like(y)
        off = 0
        yl = y
    # ring pattern: distorted distance from a pith far outside the board
    warp = noise(rng, 4.6, stretch=(5, 1), angle=90 if vertical else 0)
    knots = np.zeros_like(x)
    for _ in range([2, 1, 3, 2, 1][k]):
        ky, kx = rng.random() * H, rng.random() * W
        r2 = ((YY - ky) ** 2 + (XX - kx) ** 2) / (2 * [22, 30, 18, 14, 20][k] ** 2)
        knots += np.exp(-r2)
    d = yl + 30 * warp + 0.03 * (x + off) + 60 * knots
    rings = 0.5 + 0.5 * np.sin(2 * np.pi * d / ring + 3 * row)
    rings = rings ** 2.2
    fibre = noise(rng, 2.2, stretch=(40, 1), angle=90 if vertical else 0)
    pores = blur(np.maximum(noise(rng, 0.8, stretch=(25, 1), angle=90 if vertical else 0) - 1.8, 0), 0.6)
    figure = noise(rng, 2.0, stretch=(8, 1), angle=90 if vertical else 0)
    t = 0.6 - 0.5 * rings + 0.05 * fibre + 0.1 * figure + 0.2 * knots - 0.25 * pores
    if plank:
        t = t + 0.12 * (((row * 2654435761) % 97) / 97.0 - 0.5)
    alb = ramp(t, stops)
    height = 0.5 * fibre - 0.6 * rings - 1.0 * pores
    if plank:
        edge = np.minimum(yl, plank - yl)
        gap = np.exp(-(edge / 1.6) ** 2)
        # board ends, staggered per row
        length = 900
        e = (x + off * 40) % length
        gap = np.maximum(gap, np.exp(-(np.minimum(e, length - e) / 1.6) ** 2))
        height -= 6 * gap
        alb *= (1 - 0.8 * gap)[..., None]
    if k == 2:  # weathered: cracks along the grain, silver cast
        crack = blur(np.maximum(noise(rng, 1.4, stretch=(30, 1), angle=90) - 2.2, 0), 0.7)
        height -= 8 * crack
        alb *= (1 - 1.2 * crack)[..., None]
        height += 1.5 * fibre
    az, el = [(120, 35), (150, 40), (180, 20), (110, 45), (60, 30)][k]
    diff, specular = shade(height, az, el, relief=0.8, gloss=gloss, power=20)
    sheen = gloss * 0.25 * light_field(0.65, 0.15, 0.5, 0)
    lf = light_field(*[(0.3, 0.2), (0.7, 0.3), (0.2, 0.5), (0.5, 0.2), (0.6, 0.6)][k])
    img = alb * (diff * lf)[..., None] + (specular + sheen)[..., None] * hexc("ffe6c8")
    return finish(rng, img, target=[0.34, 0.22, 0.32, 0.28, 0.34][k])


def _leaf_layer(rng, n, length, width, angle_spread, base_angle, stops, thin=False):
    """Paints n leaves into an RGBA layer."""
    col = np.zeros((H, W, 3))
    alpha = np.zeros((H, W))
    for _ in range(n):
        cy, cx = rng.uniform(-0.1, 1.1) * H, rng.uniform(-0.1, 1.1) * W
        L = length * rng.uniform(0.7, 1.3)
        w = width * rng.uniform(0.75, 1.25)
        a = np.deg2rad(base_angle + rng.uniform(-angle_spread, angle_spread))
        r = int(L * 0.6) + 2
        y0, y1 = max(int(cy) - r, 0), min(int(cy) + r, H)
        x0, x1 = max(int(cx) - r, 0), min(int(cx) + r, W)
        if y0 >= y1 or x0 >= x1:
            continue
        yy = YY[y0:y1, x0:x1] - cy
        xx = XX[y0:y1, x0:x1] - cx
        u = (xx * np.cos(a) + yy * np.sin(a)) / (L / 2)   # -1..1 along
        v = (-xx * np.sin(a) + yy * np.cos(a)) / w         # across
        bend = rng.uniform(-0.25, 0.25)
        v = v - bend * (1 - u ** 2)
        prof = np.clip(1 - u ** 2, 0, 1) ** (0.9 if not thin else 0.3) * (1 - 0.35 * u)
        inside = np.clip((prof - np.abs(v)) * w * 0.8, 0, 1)
        if not inside.any():
            continue
        tone = rng.uniform(0, 1)
        shadeacross = 0.75 + 0.35 * np.clip(-v, -1, 1)
        vein = np.exp(-(v / 0.05) ** 2) * 0.25 if not thin else 0
        lateral = 0 if thin else 0.08 * (np.sin(u * 18 + np.abs(v) * 9) > 0.6)
        c = ramp(np.full(u.shape, tone), stops) * (shadeacross + vein - lateral)[..., None]
        c *= (0.85 + 0.15 * (1 - np.abs(u)))[..., None]
        m = inside[..., None]
        col[y0:y1, x0:x1] = col[y0:y1, x0:x1] * (1 - m) + c * m
        alpha[y0:y1, x0:x1] = np.maximum(alpha[y0:y1, x0:x1], inside)
    return col, alpha


def plants(rng, k):
    stops = [
        [(0, "1f3a12"), (0.5, "2f5a1c"), (1, "4a7a28")],
        [(0, "28401a"), (0.5, "3e6224"), (1, "5c8630")],
        [(0, "3a5a1e"), (0.5, "587c2a"), (1, "7a9a3c")],
        [(0, "2a4a16"), (0.5, "46702a"), (1, "6a9438")],
        [(0, "173620"), (0.5, "245032"), (1, "3c7048")],
    ][k]
    bgc = ramp(unit(noise(rng, 3.0)), [(0, "07120a"), (0.6, "14280f"), (1, "2c4a1a")])
    if k == 3:  # moss: a carpet of tiny fronds
        f1, f2, idc = worley(rng, 7)
        tufts = noise(rng, 2.4)
        height = 5 * (1 - f1) + 4 * noise(rng, 0.8, lo=0.05) + 10 * tufts
        t = unit(0.5 * cell_values(rng, idc)[..., 0] + 0.8 * tufts + 0.3 * noise(rng, 1.0))
        alb = ramp(t, [(0, "1e3410"), (0.4, "3c6a1c"), (0.8, "6a9a2c"), (1, "8ab03c")])
        diff, specular = shade(height, 130, 40, relief=0.5)
        img = alb * (diff * light_field(0.4, 0.3, 0.9, 0.35))[..., None]
        return finish(rng, img, target=0.30, soft=0.9)
    img = bgc
    specular = [  # (leaves per layer, length, width, spread, angle, thin)
        (14, 320, 70, 180, 0, False),
        (260, 60, 16, 180, 0, False),
        (170, 360, 5, 14, -90, True),
        None,
        (46, 260, 24, 35, -60, False),
    ][k]
    n, length, width, spread, ang, thin = specular
    layers = 4
    for li in range(layers):
        depth = (layers - 1 - li) / (layers - 1)      # 1 = far
        col, a = _leaf_layer(rng, n, length * (1 - 0.3 * depth), width * (1 - 0.3 * depth),
                             spread, ang, stops, thin)
        s = 0.6 + 4.0 * depth
        col = blur(col * a[..., None], s)
        a = blur(a, s)
        col = col / np.maximum(a, 1e-3)[..., None]
        dark = 0.45 + 0.55 * (1 - depth)
        a = np.clip(a, 0, 1)
        img = img * (1 - a[..., None]) + col * dark * a[..., None]
    lf = light_field(*[(0.6, 0.2), (0.3, 0.3), (0.5, 0.0), (0, 0), (0.8, 0.4)][k], reach=0.9)
    img = img * lf[..., None]
    return finish(rng, img, target=[0.22, 0.25, 0.26, 0.3, 0.22][k], soft=0.8)


def vinyl(rng, k):
    cx, cy, R = [(-120, 520, 1), (320, 1400, 1), (760, -160, 1), (560, 330, 1)][k][:3]
    body, label = [("0b0b0c", "b0301c"), ("0a0a0b", "1f4a8a"), ("6a0c10", "e0c060"),
                   ("0e0c0c", "d8b040")][k]
    dx, dy = XX - cx, YY - cy
    r = np.hypot(dx, dy)
    th = np.arctan2(dy, dx)
    wob = 0.25 * noise(rng, 2.0)
    grooves = np.sin(2 * np.pi * (r + wob) / 2.6)
    # track gaps: smooth bands every ~70 px of radius
    band = (r + 12 * np.sin(th * 0)) % 73
    gap = np.exp(-((band - 36) / 2.5) ** 2)
    height = 0.35 * grooves * (1 - gap) + 0.4 * noise(rng, 1.4) * 0.1
    alb = np.tile(hexc(body), (H, W, 1))
    # anisotropic sheen: light catches the grooves along one bright spoke
    la = np.deg2rad([-40, -78, 128, 200][k])
    spoke = np.exp(-(np.angle(np.exp(1j * (th - la))) / 0.22) ** 2)
    spoke += np.exp(-(np.angle(np.exp(1j * (th - la - np.pi))) / 0.22) ** 2) * 0.6
    sheen = spoke * (0.5 + 0.5 * grooves) * (1 - 0.6 * gap)
    sheen = blur(sheen, 0.6)
    diff, specular = shade(height * 3, 120, 45, gloss=0.5, power=40, amb=0.5)
    img = alb * diff[..., None] + (0.5 * sheen + specular * 0.3)[..., None] * hexc("e8dcc8")
    img += gap[..., None] * 0.04
    if k in (0, 2, 3):  # label visible
        lr = [300, 0, 260, 110][k]
        if k == 2:
            lr = 0
        if lr:
            lab = np.clip(lr - r, 0, 1)
            ltex = ramp(unit(noise(rng, 1.5)), [(0, label), (1, label)]) * (0.9 + 0.1 * np.cos(th * 3))[..., None]
            ring = np.exp(-((r - lr * 0.8) / 3) ** 2) * 0.3
            ltex = ltex * (1 - ring)[..., None]
            hole = np.clip(r - 9, 0, 1)
            img = mix(img, ltex * light_field(0.2, 0.8, 0.9, 0.5)[..., None], lab)
            img = img * hole[..., None]
    lf = light_field(*[(0.2, 0.6), (0.5, 0.2), (0.8, 0.3), (0.4, 0.4)][k], reach=1.0, floor=0.55)
    img = img * lf[..., None]
    return finish(rng, img, target=[0.16, 0.15, 0.2, 0.17][k], grain=0.012)


def _env(rng, warm=("3a2c20", "d8c8b0"), bands=3, angle=20):
    """Blurred reflection of a studio: a few soft bands of window light
    across a dark room, bent a little by the sheet."""
    a = np.deg2rad(angle)
    s = (XX * np.cos(a) + YY * np.sin(a)) / W + 0.012 * noise(rng, 5.0)
    t = np.zeros((H, W)) + 0.08 * (1 - YY / H)
    for _ in range(bands):
        c = rng.uniform(-0.1, 1.1)
        w = rng.uniform(0.04, 0.16)
        t += rng.uniform(0.5, 1.0) * np.exp(-((s - c) / w) ** 2)
    return ramp(np.clip(t, 0, 1), [(0, warm[0]), (1, warm[1])])


def stainless(rng, k):
    steel = hexc("8e9296")
    if k == 0:  # brushed
        streak = noise(rng, 1.0, stretch=(120, 1)) * 0.6 + noise(rng, 1.6, stretch=(40, 1)) * 0.4
        env = _env(rng, ("2a2c30", "b4b8bc"), 3, 80)
        img = env * (0.85 + 0.15 * streak)[..., None]
        return finish(rng, img, target=0.38, soft=0.5)
    if k == 1:  # circular "swirl" brushing around a centre
        cx, cy = W * 0.3, H * 1.2
        r = np.hypot(XX - cx, YY - cy)
        th = np.arctan2(YY - cy, XX - cx)
        # the marks run along the circles: a table long along the arc, read at
        # (radius, arc length), big enough that no mark comes round again
        rr, arc = r - r.min(), r * (th - th.min())
        shape = (int(rr.max()) + 3, int(arc.max()) + 3)
        streak = (0.65 * sample(noise(rng, 1.0, stretch=(160, 1), shape=shape), rr, arc)
                  + 0.35 * sample(noise(rng, 1.8, stretch=(40, 1), shape=shape), rr, arc))
        # the highlight of spun metal: a soft bright band across the rings
        spoke = np.cos(th + 1.25) ** 2
        img = steel * (0.3 + 0.5 * spoke + (0.1 + 0.1 * spoke) * streak)[..., None]
        img += (0.25 * np.exp(-((th + 1.25) / 0.12) ** 2))[..., None] * hexc("f0f2f4")
        return finish(rng, img, target=0.36, soft=0.5)
    if k == 2:  # tread plate
        p = 34.0
        ys, xs = YY / p, XX / p
        par = (np.floor(ys) + np.floor(xs)) % 2
        u, v = ys % 1 - 0.5, xs % 1 - 0.5
        a = np.where(par > 0, 1, -1) * np.deg2rad(45)
        uu = u * np.cos(a) + v * np.sin(a)
        vv = -u * np.sin(a) + v * np.cos(a)
        lozenge = np.clip(1 - (uu / 0.42) ** 2 - (vv / 0.1) ** 2, 0, 1) ** 0.5
        streak = noise(rng, 1.0, stretch=(60, 1))
        height = 7 * lozenge + 0.3 * streak
        diff, specular = shade(height, 135, 40, gloss=1.0, power=25, amb=0.4)
        env = _env(rng, ("30343a", "9aa0a8"), 2, 30)
        img = env * diff[..., None] + specular[..., None] * 0.5
        return finish(rng, img, target=0.34, soft=0.6)
    if k == 3:  # perforated sheet
        p = 26.0
        rr = np.hypot((YY % p) - p / 2, ((XX + (np.floor(YY / p) % 2) * p / 2) % p) - p / 2)
        hole = np.clip(8.5 - rr, 0, 1)
        rim = np.exp(-((rr - 8.5) / 1.2) ** 2)
        streak = noise(rng, 1.0, stretch=(80, 1))
        env = _env(rng, ("2c2e32", "b8bcc2"), 3, 10)
        metal = env * (0.9 + 0.1 * streak)[..., None] + rim[..., None] * 0.15
        behind = hexc("0c0d0f") + 0.05 * light_field(0.5, 0.5, 0.5, 0)[..., None]
        img = mix(metal, behind, hole)
        return finish(rng, img, target=0.3, soft=0.7)
    # k == 4: polished sheet with fine random scratches and a blurred room
    env = blur(_env(rng, ("1a1c20", "e0e2e6"), 4, -15), 6)
    img = env * 0.85 + scratches(rng, 500)[..., None] * 0.25
    return finish(rng, img, target=0.36, soft=0.5)


def scratches(rng, n):
    """Fine hairline scratches in random, mostly similar directions."""
    scr = np.zeros((H, W))
    for _ in range(n):
        x0, y0 = rng.random() * W, rng.random() * H
        a = rng.normal(0.3, 0.5)
        ln = rng.uniform(20, 160)
        t = np.linspace(0, 1, int(ln))
        xs = (x0 + np.cos(a) * ln * t).astype(int) % W
        ys = (y0 + np.sin(a) * ln * t).astype(int) % H
        scr[ys, xs] += rng.uniform(0.3, 1)
    return blur(scr, 0.7)


def sand(rng, k):
    stops = [
        [(0, "6a5230"), (0.5, "a88a58"), (1, "c8aa74")],
        [(0, "6a2c14"), (0.5, "a4502a"), (1, "c87040")],
        [(0, "121214"), (0.5, "262628"), (1, "44423e")],
        [(0, "8a7e66"), (0.5, "b0a488"), (1, "cbc0a4")],
        [(0, "4a3e30"), (0.5, "7a6a56"), (1, "9a8a72")],
    ][k]
    lam, amp, ang = [(34, 2.2, 10), (70, 4.5, -25), (26, 1.4, 60), (16, 0.6, 80), (0, 0, 0)][k]
    grains = noise(rng, 0.2, lo=0.15)
    grains2 = blur(rng.standard_normal((H, W)), 0.7)
    height = 0.3 * grains2 + 2.5 * noise(rng, 4.6) * (1.6 if k == 1 else 1)
    if lam:
        a = np.deg2rad(ang)
        s = (XX * np.cos(a) + YY * np.sin(a)) + lam * 0.45 * noise(rng, 4.8) + 2 * noise(rng, 3.4)
        ph = (s / lam) % 1.0
        ripple = np.where(ph < 0.7, ph / 0.7, (1 - ph) / 0.3)   # gentle stoss, steep lee
        height += amp * ripple
    t = unit(0.5 * noise(rng, 2.5) + 0.9 * grains2 + 0.3 * grains)
    alb = ramp(t, stops)
    if k == 4:  # coarse sand with pebbles
        f1, f2, idc = worley(rng, 44, jitter=0.7)
        cv = cell_values(rng, idc, 2)
        rad = 0.22 + 0.22 * cv[..., 1]
        peb = np.clip((rad - f1) / 0.05, 0, 1) * (cv[..., 0] > 0.6)
        pcol = ramp(np.floor(cv[..., 1] * 4) / 3, [(0, "2e2a28"), (0.33, "6a665e"), (0.66, "5a4234"), (1, "8a8274")])
        pcol = pcol * (0.8 + 0.4 * cv[..., 0:1])
        ring = np.clip((rad + 0.08 - f1) / 0.08, 0, 1) * (cv[..., 0] > 0.6) * (1 - peb)
        alb = alb * (1 - 0.35 * ring)[..., None]
        height += 9 * peb * np.sqrt(np.clip(rad - f1, 0, 1) / rad)
        alb = mix(alb, pcol * (0.9 + 0.1 * noise(rng, 1.0))[..., None], peb)
    if k == 3:  # footprints-free wind-smoothed fine sand: soft low undulation
        height += 3 * noise(rng, 4.6)
    az, el = [(170, 30), (20, 30), (140, 34), (110, 28), (150, 35)][k]
    diff, specular = shade(height, az, el, relief=1.0, gloss=0.2 if k == 2 else 0, power=10)
    lf = light_field(*[(0.2, 0.2), (0.8, 0.2), (0.5, 0.4), (0.4, 0.3), (0.3, 0.4)][k])
    img = alb * (diff * lf)[..., None] + specular[..., None] * 0.3
    return finish(rng, img, target=[0.36, 0.32, 0.18, 0.42, 0.32][k], grain=0.025)


def marble(rng, k):
    base, vein, vein2, scale, ang = [
        ([(0, "9a9894"), (1, "c8c6c0")], "4e4e52", "7a7a7e", 1.0, 30),
        ([(0, "0e0e10"), (1, "1e1d1e")], "c8c4bc", "6a6864", 1.2, -40),
        ([(0, "0e2a1e"), (1, "1e4a34")], "c8d8c8", "5a7a64", 0.8, 60),
        ([(0, "4a1a14"), (1, "7a3426")], "c8a890", "2a0e0a", 1.0, 10),
        ([(0, "b4ada2"), (1, "d4cec4")], "8a6a3a", "6a6a64", 1.6, 20),
    ][k]
    cloud = noise(rng, 2.8)
    alb = ramp(unit(cloud + 0.3 * noise(rng, 1.6)), base)
    # veins follow the zero lines of warped, stretched noise
    wy, wx = 40 * noise(rng, 4.5), 40 * noise(rng, 4.5)
    for i, (col, width, strength, beta) in enumerate(
            [(vein2, 0.10, 0.45, 5.0), (vein, 0.035, 0.95, 4.6), (vein, 0.02, 0.6, 3.8)]):
        n = noise(rng, beta, stretch=(2.5 * scale, 1), angle=ang)
        n = sample(n, YY + wy, XX + wx)
        line = np.exp(-(n / width) ** 2)
        halo = np.exp(-(n / (width * 5)) ** 2) * 0.25
        fade = np.clip(0.3 + unit(noise(rng, 2.6)), 0, 1)
        m = np.clip((line + halo) * strength * fade, 0, 1)
        alb = mix(alb, hexc(col) * (0.92 + 0.08 * cloud)[..., None], m)
    if k == 3:  # a dense web of fine, crossing veins
        for ang2 in (-35, 55, 100):
            n = sample(noise(rng, 3.6, stretch=(1.8, 1), angle=ang2), YY + wy, XX + wx)
            line = np.exp(-(n / 0.018) ** 2) * np.clip(0.2 + unit(noise(rng, 2.4)), 0, 1)
            alb = mix(alb, hexc("c8a890"), np.clip(line * 0.7, 0, 1))
    env = blur(_env(rng, ("000000", "ffffff"), 2, 75), 10)
    refl = 0.10 * lum(env)
    lf = light_field(*[(0.3, 0.2), (0.6, 0.3), (0.4, 0.4), (0.5, 0.2), (0.7, 0.5)][k], floor=0.5)
    img = alb * lf[..., None] + refl[..., None]
    return finish(rng, img, target=[0.40, 0.16, 0.2, 0.26, 0.44][k], soft=0.6)


def leather(rng, k):
    cell, stops, gloss = [
        (9, [(0, "3a200e"), (1, "6a3a1a")], 0.25),
        (7, [(0, "0c0b0b"), (1, "1c1a19")], 0.6),
        (4, [(0, "8a5224"), (1, "b07038")], 0.2),
        (8, [(0, "2c0c0a"), (1, "4a1812")], 0.9),
        (14, [(0, "5a4030"), (1, "7a5a40")], 0.0),
    ][k]
    f1, f2, idc = worley(rng, cell, jitter=0.9)
    pebble = np.sqrt(np.clip(1 - (f1 / 0.75) ** 2, 0, 1)) * [1, 1, 1, 0.5, 0][k]
    crease = np.exp(-((f2 - f1) / 0.12) ** 2) * [1, 1, 1, 0.6, 0][k]
    wr = np.abs(noise(rng, 2.2, stretch=(3, 1), angle=rng.uniform(0, 180)))
    wrinkle = np.exp(-(wr / 0.12) ** 2)
    height = 2.0 * pebble - 1.2 * crease - 3.0 * wrinkle * [0.5, 0.5, 0.2, 0.6, 1.4][k]
    tone = unit(noise(rng, 2.6) + 0.4 * cell_values(rng, idc)[..., 0])
    alb = ramp(tone, stops) * (1 - 0.25 * crease)[..., None]
    if k == 0:  # quilted: diamond puffs held by stitched lines
        u, v = (XX + YY) / 90.0, (XX - YY) / 90.0
        du, dv = np.abs(u - np.round(u)), np.abs(v - np.round(v))
        puff = np.minimum(du, dv)
        height += 18 * np.sqrt(np.clip(puff / 0.5, 0, 1))
        seam = np.exp(-(puff * 90 / 1.2) ** 2)
        stitch = seam * (((XX + YY) % 12) < 7)
        alb = mix(alb * (0.75 + 0.5 * np.sqrt(np.clip(puff / 0.5, 0, 1)))[..., None],
                  hexc("c8b090"), blur(stitch.astype(float), 0.6) * 0.8)
    if k == 3:  # glossy hide over a gently curved panel: one broad sheen, a few creases
        height += 14 * noise(rng, 4.6)
        alb = ramp(unit(0.4 * noise(rng, 2.6) + cell_values(rng, idc)[..., 0]), stops) \
            * (1 - 0.25 * crease)[..., None]
    if k == 4:  # suede: a soft nap, brushed one way in patches
        nap = noise(rng, 0.6, lo=0.1)
        brush = np.tanh(1.5 * noise(rng, 3.0))
        height += 0.6 * nap
        alb = alb * (0.88 + 0.12 * brush + 0.06 * nap)[..., None]
    if k == 2:  # saddle seam with stitching
        seam = 300.0 + 6 * np.sin(XX / 300.0)
        groove = np.exp(-((YY - seam) / 3) ** 2)
        sy = YY - (seam - 18)
        stitchmask = np.exp(-(sy / 2.5) ** 2) * (((XX + 4) % 18) < 11)
        stitchmask = blur(stitchmask.astype(float), 0.6)
        height += -4 * groove + 3 * stitchmask
        alb = mix(alb * (1 - 0.4 * groove)[..., None], hexc("d8c8a0"), np.clip(stitchmask, 0, 1))
        height += 6 * (YY > seam)  # upper layer edge
    az, el = [(130, 35), (110, 40), (150, 30), (70, 35), (160, 25)][k]
    diff, specular = shade(height, az, el, relief=0.6, gloss=gloss, power=[18, 18, 18, 60, 18][k])
    lf = light_field(*[(0.3, 0.3), (0.6, 0.2), (0.4, 0.4), (0.3, 0.2), (0.7, 0.5)][k])
    img = alb * (diff * lf)[..., None] + (specular * lf)[..., None] * 0.4
    return finish(rng, img, target=[0.22, 0.12, 0.34, 0.18, 0.3][k], soft=0.7)


def carbon(rng, k):
    # tow width px, angle, weave period (4: 2x2 twill, 2: plain), tint, highlight
    tow, ang, period, tint, hl = [(22, 0, 4, "a8acb4", (0.3, 0.2)), (9, 45, 4, "a8acb4", (0.7, 0.3)),
                                  (12, 30, 2, "7088c8", (0.5, 0.1)), (0, 0, 4, "a8acb4", (0.4, 0.3)),
                                  (11, -15, 4, "c8a060", (0.6, 0.5))][k]
    if k == 3:  # forged carbon: chopped flakes at random angles
        f1, f2, idc = worley(rng, 40, sy=0.5, jitter=1.0)
        cv = cell_values(rng, idc, 2)
        f1b, f2b, idb = worley(rng, 28, sx=0.6, jitter=1.0)
        cvb = cell_values(rng, idb, 2)
        pick = noise(rng, 2.0) > 0
        a = np.where(pick, cv[..., 0], cvb[..., 0]) * np.pi
        sheen = 0.15 + 0.85 * np.cos(a - 0.6) ** 8
        fib = noise(rng, 0.8, stretch=(6, 1))
        img = hexc(tint) * (0.10 + 0.55 * sheen * (0.85 + 0.15 * fib))[..., None]
        edges = np.exp(-((np.where(pick, f2 - f1, f2b - f1b)) / 0.04) ** 2)
        img *= (1 - 0.4 * edges)[..., None]
        clear = 0.25 * light_field(*hl, reach=0.35, floor=0)
        return finish(rng, img + clear[..., None], target=0.14, soft=0.6, grain=0.01)
    a = np.deg2rad(ang)
    u = XX * np.cos(a) + YY * np.sin(a)
    v = -XX * np.sin(a) + YY * np.cos(a)
    i, j = np.floor(u / tow), np.floor(v / tow)
    fu, fv = u / tow - i, v / tow - j
    half = period // 2
    over = ((i - j) % period) < half
    across = np.where(over, fv, fu)
    profile = np.sin(np.pi * across)             # tow is a flattened cylinder
    fib_u = noise(rng, 1.2, stretch=(30, 1), angle=ang)
    fib_v = noise(rng, 1.2, stretch=(1, 30), angle=ang)
    fibres = np.where(over, fib_u, fib_v)
    d = (i - j) % period
    run = np.where(over, (d + fu) / half, (period - 1 - d + fv) / half)   # place along the visible stretch
    dive = 0.55 + 0.45 * np.sin(np.pi * np.clip(run, 0, 1)) ** 0.35  # tows pressed flat under resin
    sheen_h = 0.25 + 0.75 * profile ** 0.6
    sheen_v = 0.08 + 0.3 * profile ** 0.6
    sheen = np.where(over, sheen_h, sheen_v) * dive * (0.85 + 0.15 * fibres)
    img = hexc(tint) * (0.06 + 0.45 * sheen)[..., None]
    clear = 0.3 * light_field(*hl, reach=0.32, floor=0) + 0.05
    img = img * light_field(*hl, reach=0.9, floor=0.35)[..., None] + clear[..., None]
    return finish(rng, img, target=0.16, soft=0.8, grain=0.01)


def brick(rng, k):
    bw, bh, m, stops, mortar, bond = [
        (120, 40, 9, [(0, "5a1e12"), (0.5, "8a3a22"), (1, "a44e2e")], "7a766e", 0.5),
        (110, 36, 8, [(0, "8a7248"), (0.5, "b09a66"), (1, "6a5a44")], "8a8478", 0.5),
        (100, 34, 12, [(0, "2a1614"), (0.5, "4a2a22"), (1, "6a3a2c")], "5e5a54", 0.5),
        (160, 52, 10, [(0, "8a8478"), (0.5, "a8a294"), (1, "b4aea0")], "7a766c", 0.33),
        (200, 66, 14, [(0, "4a2418"), (0.5, "7a3a26"), (1, "8a5a40")], "6a665e", 0.5),
    ][k]
    yy = YY + 3 * noise(rng, 3.0)
    xx = XX + 3 * noise(rng, 3.0)
    row = np.floor(yy / (bh + m))
    xo = xx + (row % (2 if bond == 0.5 else 3)) * bw * bond + row * 0
    col = np.floor(xo / (bw + m))
    fy = yy - row * (bh + m)
    fx = xo - col * (bw + m)
    ex = np.minimum(fx, bw - fx)
    ey = np.minimum(fy, bh - fy)
    rough = 2.5 * noise(rng, 1.2)
    inside = np.clip(np.minimum(ex, ey) + rough * 0.6, -3, 3) / 3
    face = np.clip(inside, 0, 1) ** 0.5
    idb = (row * 1000 + col).astype(int) % 99991
    per = np.random.default_rng(k + 11).random((99991, 2))[idb]
    grit = noise(rng, 0.8, lo=0.05)
    t = np.clip(per[..., 0] * 0.8 + 0.1 + 0.12 * grit + 0.1 * noise(rng, 2.0), 0, 1)
    alb = ramp(t, stops)
    if k == 1:  # soot
        alb *= (0.65 + 0.35 * unit(noise(rng, 2.6)))[..., None]
    if k == 3:  # limewash worn off the edges: red brick shows through
        worn = np.clip(unit(noise(rng, 2.2)) * 1.4 - 0.6 + 0.5 * (1 - face), 0, 1)
        alb = mix(alb, ramp(t, [(0, "6a2a1a"), (1, "9a4a30")]), worn ** 2)
    mortc = hexc(mortar) * (0.85 + 0.15 * noise(rng, 0.8))[..., None]
    height = 6 * face + 0.8 * grit - 1.2 * np.maximum(noise(rng, 0.4, lo=0.1) - 2, 0)
    alb = mix(mortc, alb, face)
    az, el = [(140, 30), (120, 35), (160, 25), (110, 35), (175, 15)][k]
    diff, specular = shade(height, az, el, relief=0.7)
    lf = light_field(*[(0.3, 0.2), (0.6, 0.3), (0.5, 0.4), (0.4, 0.2), (0.2, 0.5)][k])
    img = alb * (diff * lf)[..., None]
    return finish(rng, img, target=[0.26, 0.32, 0.2, 0.3, 0.24][k], soft=0.7)


def granite(rng, k):
    palette, weights, cell = [
        (["1a1a1c", "5a5a5c", "b8b6b0", "8a8884"], [0.3, 0.3, 0.2, 0.2], 6),
        (["08080a", "26262a", "5e5e64", "b4b2ae"], [0.46, 0.3, 0.15, 0.09], 5),
        (["8a4a3e", "b06a5a", "2a2220", "c8b0a0"], [0.4, 0.25, 0.2, 0.15], 8),
        (["14161c", "283040", "4a6a8a", "6a7a8a"], [0.4, 0.3, 0.15, 0.15], 10),
        (["5a4030", "7a5a44", "2a201a", "a88a6a"], [0.35, 0.3, 0.2, 0.15], 7),
    ][k]
    # each mineral is a band-limited field; a pixel shows the one that is
    # strongest there (biased by its share), so grains have ragged, natural edges
    img = np.zeros((H, W, 3))
    for scale, wgt in ((cell, 0.65), (cell * 2.6, 0.35)):
        fields = [noise(rng, 1.0, lo=0.25 / scale, hi=0.9 / scale) + 1.6 * np.log(w / max(weights))
                  for w in weights]
        pick = np.argmax(np.stack(fields), 0)
        cols = np.array([hexc(c) for c in palette])[pick]
        cols *= (0.82 + 0.12 * noise(rng, 1.5, hi=0.6 / scale))[..., None]
        img += wgt * cols
    speck = np.maximum(noise(rng, 0.1, lo=0.2) - 2.6, 0)
    img += (blur(speck, 0.6) * [0.3, 0.05, 0.3, 0.3, 0.3][k])[..., None] * hexc(palette[-1])
    if k == 3:  # labradorite-like blue play of colour
        shimmer = unit(noise(rng, 2.0)) ** 3
        img += (shimmer * 0.15)[..., None] * hexc("6aa0d8")
    if k == 4:  # flamed, rough surface
        height = 2.0 * lum(img) * 6 + 1.5 * noise(rng, 1.0)
        diff, _ = shade(height, 140, 30, relief=0.7)
        img = img * diff[..., None]
    else:
        env = blur(_env(rng, ("000000", "ffffff"), 2, 60), 12)
        img = img + 0.12 * lum(env)[..., None]
    lf = light_field(*[(0.3, 0.3), (0.6, 0.2), (0.4, 0.4), (0.7, 0.4), (0.3, 0.2)][k], floor=0.5)
    img = img * lf[..., None]
    return finish(rng, img, target=[0.3, 0.12, 0.36, 0.18, 0.3][k], soft=0.8)


def slate(rng, k):
    stops = [
        [(0, "1c2026"), (0.5, "2e343c"), (1, "444c56")],
        [(0, "18191c"), (0.5, "2a2c30"), (1, "3e4046")],
        [(0, "1e2620"), (0.5, "34403a"), (1, "4c5a52")],
        [(0, "241c24"), (0.5, "3a2e3a"), (1, "544454")],
        [(0, "22201e"), (0.5, "3a3632"), (1, "524c46")],
    ][k]
    ang = [10, 0, -20, 30, 5][k]
    layers = noise(rng, 4.2, stretch=(3, 1), angle=ang)
    steps = 7.0
    q = layers * 1.4
    terr = np.floor(q) + np.clip((q - np.floor(q) - 0.8) / 0.2, 0, 1) + 0.3 * (q - np.floor(q))
    height = 5 * blur(terr, 1.4) + 0.5 * noise(rng, 2.2, stretch=(3, 1), angle=ang) + 3 * noise(rng, 3.5)
    t = unit(0.5 * noise(rng, 2.4) + 0.5 * noise(rng, 1.3, stretch=(3, 1), angle=ang))
    alb = ramp(t, stops)
    if k == 4:  # rusty iron staining
        rust_m = unit(noise(rng, 2.6)) ** 3
        alb = mix(alb, hexc("6a4424"), rust_m * 0.7)
    if k == 1:  # roof of slate tiles
        th, tw = 95.0, 150.0
        row = np.floor(YY / th)
        xo = XX + (row % 2) * tw / 2
        fy = YY - row * th
        fx = xo % tw
        edge_b = np.exp(-((th - fy) / 6) ** 2)
        edge_s = np.exp(-(np.minimum(fx, tw - fx) / 2.6) ** 2)
        lift = fy / th * 5
        height = 0.4 * height + lift - 6 * edge_s
        per = np.random.default_rng(5).random((64, 64))[(row.astype(int)) % 64, (np.floor(xo / tw).astype(int)) % 64]
        alb = alb * (0.8 + 0.35 * per)[..., None] * (1 - 0.6 * edge_s - 0.5 * edge_b)[..., None]
    az, el = [(160, 22), (100, 40), (140, 25), (30, 30), (170, 18)][k]
    diff, specular = shade(height, az, el, relief=0.8, gloss=0.15, power=14)
    lf = light_field(*[(0.3, 0.3), (0.5, 0.1), (0.6, 0.4), (0.7, 0.2), (0.2, 0.5)][k])
    img = alb * (diff * lf)[..., None] + specular[..., None] * 0.3
    return finish(rng, img, target=[0.2, 0.18, 0.2, 0.2, 0.22][k], soft=0.7)


def _metal_sheet(rng, k, base_col, env_cols, finish_kind, patina=None, target=0.3):
    if finish_kind == "brushed":
        streak = 0.6 * noise(rng, 1.0, stretch=(120, 1)) + 0.4 * noise(rng, 1.6, stretch=(40, 1))
        env = _env(rng, env_cols, 2, 75)
        img = env * hexc(base_col) * (0.75 + 0.25 * streak)[..., None] * 1.6
    elif finish_kind == "hammered":
        dimple = dents(rng, 460, 14, 28) * 7 + 0.15 * noise(rng, 2.0)  # blows raised from the back
        diff, specular = shade(dimple, 130, 40, gloss=1.0, power=16, amb=0.3)
        env = _env(rng, env_cols, 2, 40)
        img = env * hexc(base_col) * diff[..., None] * 1.4 + (specular[..., None] * hexc(base_col)) * 0.9
    elif finish_kind == "polished":
        env = blur(_env(rng, env_cols, 4, -20), 3)
        env = env + 0.25 * blur(_env(rng, env_cols, 2, 80), 4)
        img = env * hexc(base_col) * 1.5
    elif finish_kind == "jewelled":  # engine-turned: overlapping brushed circles
        p = 40.0
        R = 0.78 * p
        best = np.full((H, W), -1.0)
        th = np.zeros((H, W))
        rr = np.zeros((H, W))
        for di in (0, 1):
            for dj in (0, 1):
                ci = np.floor(YY / p) + di
                cj = np.floor(XX / p) + dj
                d = np.hypot(YY - ci * p, XX - cj * p)
                order = ci * 1000 + cj
                take = (d < R) & (order > best)
                best = np.where(take, order, best)
                th = np.where(take, np.arctan2(YY - ci * p, XX - cj * p), th)
                rr = np.where(take, d, rr)
        tex = noise(rng, 1.0, stretch=(1, 60))
        streak = sample(tex, rr * 3, th * 200)
        bow = np.cos(th - 0.7) ** 2
        edge = np.exp(-((R - rr) / 1.2) ** 2)
        img = hexc(base_col) * (0.25 + 0.75 * bow + 0.08 * streak - 0.3 * edge)[..., None]
    else:
        raise ValueError(finish_kind)
    if patina is not None:
        pm = unit(noise(rng, 2.6) + 0.5 * noise(rng, 1.2)) ** patina[1]
        pm = np.clip((pm - 0.3) / 0.5, 0, 1)
        pc = ramp(unit(noise(rng, 1.5)), patina[0])
        img = mix(img, pc, pm)
    lf = light_field(*[(0.3, 0.3), (0.6, 0.2), (0.4, 0.5), (0.7, 0.3), (0.2, 0.4)][k], floor=0.55)
    img = img * lf[..., None]
    return finish(rng, img, target=target, soft=0.6)


def copper(rng, k):
    env = ("1e0c06", "f0c0a0")
    if k == 0:
        return _metal_sheet(rng, k, "c4703c", env, "brushed", target=0.34)
    if k == 1:
        return _metal_sheet(rng, k, "b8602e", env, "hammered", target=0.3)
    if k == 2:
        return _metal_sheet(rng, k, "a85a30", env, "brushed",
                            patina=([(0, "2e6a5a"), (0.5, "4a9a84"), (1, "6ab8a0")], 0.8), target=0.32)
    if k == 3:  # brushed sheet tinted by heat: bands of gold, red and violet beside a weld
        img = _metal_sheet(rng, k, "b05a30", ("4a2010", "e0b090"), "brushed", target=0.32)
        weld = YY - (H * 0.35 + 40 * np.sin(XX / 170.0) + 12 * noise(rng, 3.0))
        heat = np.clip(1 - np.abs(weld) / 260.0, 0, 1)
        tint = ramp(heat, [(0, "b86a3a"), (0.35, "c89048"), (0.55, "a0402c"),
                           (0.72, "6a3a78"), (0.86, "3a5a8a"), (1, "8a6a70")])
        return finish(rng, mix(img, tint * lum(img)[..., None] * 2.0, 0.6 * heat ** 0.5),
                      target=0.3, soft=0.4, grain=0.01)
    # k == 4: a stack of copper pipes
    p = 58.0
    row = np.floor(YY / p)
    fy = (YY - row * p) / p
    ny = 2 * fy - 1                                   # normal, -1 top .. 1 bottom
    body = np.sqrt(np.clip(1 - ny ** 2, 0, 1))
    tone = (0.18 + 0.75 * np.exp(-((ny + 0.42) / 0.16) ** 2)
            + 0.3 * np.exp(-((ny - 0.35) / 0.35) ** 2)) * body ** 0.6
    off = (row * 7919 % 1000) * 1.0
    e = (XX + off) % 700
    joint = np.exp(-((np.minimum(e, 700 - e) - 4) / 3.0) ** 2) * 0.6
    tarn = unit(noise(rng, 2.2, stretch=(8, 1)))
    streak = noise(rng, 1.0, stretch=(80, 1))
    col = mix(hexc("c8703a"), hexc("6a3420"), tarn * 0.6)
    img = col * (tone * (0.9 + 0.08 * streak) * (1 - joint))[..., None] * 1.6
    img += (np.exp(-((ny + 0.45) / 0.05) ** 2) * body * 0.25)[..., None] * hexc("fff0e0")
    img *= light_field(0.35, 0.3, 0.9, 0.5)[..., None]
    return finish(rng, img, target=0.28, soft=0.7)


def brass(rng, k):
    env = ("1e1608", "f0e0a0")
    if k == 0:
        return _metal_sheet(rng, k, "c0a050", env, "brushed", target=0.36)
    if k == 1:
        return _metal_sheet(rng, k, "b89440", env, "hammered", target=0.32)
    if k == 2:
        return _metal_sheet(rng, k, "a08838", env, "brushed",
                            patina=([(0, "2a2414"), (0.5, "3e3a22"), (1, "5a6a40")], 1.6), target=0.28)
    if k == 3:
        img = _metal_sheet(rng, k, "c8a448", env, "polished", target=0.34)
        img = img + scratches(rng, 700)[..., None] * hexc("f0d890") * 0.18
        return finish(rng, img, target=0.34, soft=0.4, grain=0.008, vignette=0.2)
    return _metal_sheet(rng, k, "c4a24c", env, "jewelled", target=0.34)


def denim(rng, k):
    t, warp_c, weft_c = [(4.0, "1c2a4e", "8a8a86"), (4.5, "4a6a94", "b4b8bc"),
                         (4.5, "c8bca0", "e8e2d4"), (5.0, "2a4070", "a0a0a0"),
                         (7.0, "223866", "8a8884")][k]
    a = np.deg2rad(-1.5)
    x = XX * np.cos(a) + YY * np.sin(a)
    y = -XX * np.sin(a) + YY * np.cos(a)
    x = x + 0.8 * noise(rng, 2.5)
    i, j = np.floor(x / t), np.floor(y / t)
    fx, fy = x / t - i, y / t - j
    warp_up = ((i + j) % 4) != 3                     # 3/1 twill, right-hand
    nth = 512
    slub = np.random.default_rng(k + 3).random((nth,))[i.astype(int) % nth]
    slub_len = sample(noise(rng, 1.5, stretch=(1, 12)), YY, XX)
    wc = hexc(warp_c) * (0.75 + 0.35 * slub + 0.12 * slub_len)[..., None]
    fc = hexc(weft_c) * (0.9 + 0.1 * noise(rng, 1.0))[..., None]
    prof_w = np.sin(np.pi * fx) ** 0.7
    prof_f = np.sin(np.pi * fy) ** 0.7
    col = np.where(warp_up[..., None], wc * (0.55 + 0.5 * prof_w)[..., None],
                   fc * (0.55 + 0.5 * prof_f)[..., None])
    fade = unit(noise(rng, 2.8))
    if k == 1:  # stone-washed: blotchy fading and whiskers
        fade = fade * 0.8 + 0.4 * unit(noise(rng, 2.0, stretch=(6, 1), angle=15)) ** 3
    col = col * (0.8 + 0.45 * fade)[..., None]
    if k == 3:  # flat-felled seam with orange double stitch
        seam = 170.0 + 4 * np.sin(XX / 180)
        sy = YY - seam
        ridge = np.exp(-(sy / 28) ** 2)
        col *= (0.8 + 0.3 * ridge)[..., None] * (1 - 0.5 * np.exp(-((np.abs(sy) - 30) / 3) ** 2))[..., None]
        for off in (-14.0, 14.0):
            st = np.exp(-((sy - off) / 2.2) ** 2) * (((XX + off) % 16) < 10)
            st = blur(st.astype(float), 0.7)
            col = mix(col, hexc("c8842c") * (0.8 + 0.3 * ridge)[..., None], np.clip(st * 1.2, 0, 1))
    if k == 4:  # worn: frayed light patch
        wear = unit(noise(rng, 3.0)) ** 4
        col = mix(col, hexc(weft_c) * 0.85, wear * 0.5)
    lf = light_field(*[(0.3, 0.3), (0.6, 0.2), (0.4, 0.4), (0.5, 0.3), (0.3, 0.6)][k])
    img = col * lf[..., None]
    return finish(rng, img, target=[0.18, 0.3, 0.5, 0.22, 0.26][k], soft=0.65)


def paper(rng, k):
    stops = [
        [(0, "c8c4bc"), (1, "dcd8d0")],
        [(0, "8a6a44"), (1, "a4845a")],
        [(0, "b8ae98"), (1, "cac0aa")],
        [(0, "a88a5a"), (1, "c4aa78")],
        [(0, "2a2c30"), (1, "3c3e44")],
    ][k]
    fib = noise(rng, 0.9, stretch=(3, 1), angle=rng.uniform(0, 180))
    alb = ramp(unit(noise(rng, 2.6) * 0.6 + 0.4 * fib), stops)
    height = (0.25 if k in (0, 4) else 0.6) * fib
    if k in (0, 4):  # crumpled: straight creases that fade out, flat facets between
        for _ in range(70):
            cy, cx = rng.uniform(-0.2, 1.2) * H, rng.uniform(-0.2, 1.2) * W
            a = rng.uniform(0, np.pi)
            reach = rng.uniform(90, 320)
            d = (XX - cx) * np.sin(a) - (YY - cy) * np.cos(a)
            along = (XX - cx) * np.cos(a) + (YY - cy) * np.sin(a)
            win = np.exp(-(along / reach) ** 2 - (d / (reach * 0.7)) ** 2)
            crease = np.sqrt(d ** 2 + 9.0)            # a fold with a slightly rounded edge
            height += rng.choice([-1, 1]) * rng.uniform(0.06, 0.16) * crease * win
    if k == 1:  # kraft with long fibres
        longf = noise(rng, 1.2, stretch=(10, 1), angle=5)
        alb *= (0.92 + 0.1 * longf)[..., None]
        height += 0.8 * longf
    if k == 2:  # handmade: embedded plant fibres
        for _ in range(90):
            x0, y0 = rng.random() * W, rng.random() * H
            a = rng.uniform(0, np.pi)
            ln = rng.uniform(15, 60)
            d = np.abs((XX - x0) * np.sin(a) - (YY - y0) * np.cos(a))
            along = np.abs((XX - x0) * np.cos(a) + (YY - y0) * np.sin(a))
            f = np.exp(-(d / 0.9) ** 2) * (along < ln)
            alb = mix(alb, hexc("7a6a4a"), f * rng.uniform(0.3, 0.7))
        height += 1.2 * noise(rng, 1.8)
    if k == 3:  # old parchment stains
        st = unit(noise(rng, 3.0)) ** 2
        edge = unit(blur(np.maximum(noise(rng, 2.6) - 0.8, 0), 3))
        alb = alb * (1 - 0.35 * st - 0.4 * edge)[..., None]
    az, el = [(150, 20), (130, 40), (140, 30), (120, 40), (160, 25)][k]
    diff, _ = shade(height, az, el, relief=0.9, amb=0.25)
    lf = light_field(*[(0.2, 0.2), (0.5, 0.3), (0.4, 0.4), (0.6, 0.3), (0.7, 0.2)][k], floor=0.4)
    img = alb * (diff * lf)[..., None]
    return finish(rng, img, target=[0.4, 0.34, 0.42, 0.36, 0.16][k], soft=0.7)


def _bokeh(rng, n, cols, rmin, rmax, blurr=1.5):
    img = np.zeros((H, W, 3))
    for _ in range(n):
        x0, y0 = rng.random() * W, rng.random() * H
        r = rng.uniform(rmin, rmax)
        d = np.hypot(XX - x0, YY - y0)
        disc = np.clip(r - d, 0, 1) * (0.7 + 0.3 * np.clip(d / r, 0, 1))
        img += disc[..., None] * hexc(cols[rng.integers(len(cols))]) * rng.uniform(0.2, 0.6)
    return blur(img, blurr)


def glass(rng, k):
    if k == 0:  # frosted pane with clear etched bands, lights behind it
        lights = np.zeros((H, W, 3))
        for _ in range(30):
            x0, y0 = rng.random() * W, rng.random() * H
            r = rng.uniform(8, 26)
            spot = np.exp(-((XX - x0) ** 2 + (YY - y0) ** 2) / (2 * r * r))
            lights += spot[..., None] * hexc(["60c0e0", "3a80c0", "a0e0e8"][rng.integers(3)]) * rng.uniform(0.4, 1.0)
        room = ramp(unit(noise(rng, 4.2)), [(0, "03080e"), (1, "10303e")])
        sharp = room + blur(lights, 3)
        frosted = blur(room + lights, 18) * 1.1
        frost = blur(noise(rng, 0.8, lo=0.05), 0.9)
        frosted = frosted * (0.92 + 0.08 * frost)[..., None] + 0.03
        band = np.zeros((H, W))
        for y0, w in ((0.30, 14), (0.40, 5), (0.72, 24)):
            band = np.maximum(band, np.clip(w - np.abs(YY - y0 * H), 0, 1))
        edge = np.exp(-((np.abs(np.abs(YY - 0.30 * H) - 14)) / 1.0) ** 2) + \
            np.exp(-((np.abs(np.abs(YY - 0.72 * H) - 24)) / 1.0) ** 2)
        img = mix(frosted, sharp * 0.9, band) + edge[..., None] * 0.06
        return finish(rng, img, target=0.24, soft=0.7)
    if k == 1:  # reeded glass in front of lights
        bg = _bokeh(rng, 34, ["e0a040", "c06020", "f0d090", "40a0a0"], 25, 80, 16)
        bg += ramp(unit(noise(rng, 3.4)), [(0, "080606"), (1, "2a1a10")])
        p = 26.0
        fx = (XX + 2 * noise(rng, 4.0)) % p / p
        slope = np.sin(2 * np.pi * fx)                 # flute surface slope
        img = sample(bg, YY, XX + slope * 30 - fx * p * 0.8)
        img = blur(img, 1.2, 0.6)
        edge = np.exp(-((np.minimum(fx, 1 - fx)) * p / 1.5) ** 2)
        hl = np.exp(-((fx - 0.3) / 0.05) ** 2) * 0.12
        img = img * (1 - 0.5 * edge)[..., None] + hl[..., None]
        return finish(rng, img, target=0.24, soft=0.6)
    if k == 2:  # glass blocks
        p = 128.0
        bg = _bokeh(rng, 30, ["5ab0a0", "2a7a7a", "a0d0c0"], 30, 90, 20) + hexc("0a1a1c")
        fy, fx = (YY % p) / p, (XX % p) / p
        hgt = 10 * (np.sin(np.pi * fx) * np.sin(np.pi * fy)) + 3 * np.sin(fx * 12 + fy * 3)
        gy, gx = np.gradient(hgt)
        img = sample(bg, YY + gy * 30, XX + gx * 30)
        joint = np.exp(-(np.minimum(np.minimum(fx, 1 - fx), np.minimum(fy, 1 - fy)) * p / 4) ** 2)
        rim = np.exp(-(np.minimum(np.minimum(fx, 1 - fx), np.minimum(fy, 1 - fy)) * p / 10 - 0.8) ** 2)
        img = img * (1 - 0.85 * joint)[..., None] + rim[..., None] * 0.06
        return finish(rng, img, target=0.26, soft=0.7)
    if k == 3:  # raindrops on a window at night
        bg = _bokeh(rng, 40, ["e08030", "d04040", "f0c070", "4080c0"], 25, 70, 14) + hexc("06080e")
        img = bg.copy()
        for cell, keep in ((46, 0.5), (16, 0.35)):
            f1, f2, idc, oy, ox = worley(rng, cell, jitter=0.9, offsets=True)
            cv = cell_values(rng, idc, 2)
            rad = 0.2 + 0.25 * cv[..., 0]
            drop = (f1 < rad) & (cv[..., 1] < keep)
            q = f1 / rad
            dz = np.sqrt(np.clip(1 - q ** 2, 0, 1))
            # each drop is a small lens: it shows the scene around it, upside down
            refr = sample(bg, YY - oy * cell * 3.0, XX - ox * cell * 3.0)
            rim = np.clip((q - 0.7) / 0.3, 0, 1)
            hl = np.exp(-(((oy / rad) + 0.45) ** 2 + ((ox / rad) + 0.35) ** 2) / 0.02)
            dimg = refr * (0.7 + 0.5 * dz)[..., None] * (1 - 0.75 * rim)[..., None] + (hl * 0.5)[..., None]
            img = np.where(drop[..., None], dimg, img)
        return finish(rng, img, target=0.2, soft=0.8)
    # k == 4: amber cathedral glass, its hammered surface bending the window behind it
    bars = (np.abs(((XX - 40) / 200.0) - np.round((XX - 40) / 200.0)) * 200 < 7) | (np.abs(YY - 170) < 6)
    bg = (ramp(unit(noise(rng, 3.6) + 0.02 * (XX - YY) / 100), [(0, "20120a"), (1, "e0c8a0")])
          * (1 - 0.85 * blur(bars.astype(float), 2))[..., None]
          + _bokeh(rng, 40, ["f0e0c0", "f0c080"], 10, 30, 3) * 0.8)
    surface = blur(dents(rng, 700, 10, 22), 1.2) * 9 + 1.5 * noise(rng, 3.0)
    gy, gx = np.gradient(surface)
    img = sample(bg, YY + 30 * gy, XX + 30 * gx)
    diff, specular = shade(surface, 120, 45, relief=0.5, gloss=0.35, power=40, amb=0.75)
    tint = hexc("d89a48")
    img = img * tint * 1.3 * diff[..., None] + specular[..., None] * hexc("fff0d8")
    return finish(rng, img, target=0.2, soft=0.6)


def _open_water(rng, waves=56):
    """Height of open water seen at a low angle, in picture units: a sum of
    long-crested waves laid out on the water plane, so none repeats, and
    each fades out in the rows where it would be finer than the pixels."""
    z = 60.0 / (YY / H + 0.08)                         # distance of each row
    u = (XX - W / 2) / W * z * 6                       # the water plane
    v = z * 6
    dz = -60.0 / (H * (YY / H + 0.08) ** 2)            # change of z per row
    hgt = np.zeros((H, W))
    total = 0.0
    for _ in range(waves):
        wl = 12.0 * (200.0 / 12.0) ** rng.random()     # wavelength on the plane
        a = rng.normal(0.0, 0.4)                       # most crests run across the view
        ku, kv = 2 * np.pi / wl * np.sin(a), 2 * np.pi / wl * np.cos(a)
        amp = wl ** 1.5
        total += amp ** 2 / 2
        along_x = ku * z * 6 / W                       # phase per pixel
        along_y = (ku * (XX - W / 2) / W + kv) * 6 * dz
        fade = np.exp(-(along_x ** 2 + along_y ** 2) / 0.8 ** 2)
        hgt += amp * fade * np.sin(ku * u + kv * v + rng.uniform(0, 2 * np.pi))
    return hgt / np.sqrt(total) / (z / 60)


def water(rng, k):
    if k == 0:  # pool caustics over tiles
        c = np.zeros((H, W))
        for cell, wamp in ((60, 14), (38, 9)):
            f1, f2, _ = worley(rng, cell, jitter=1.0)
            wy, wx = noise(rng, 4.0), noise(rng, 4.0)
            e = sample(f2 - f1, YY + wamp * wy, XX + wamp * wx)
            c += np.exp(-(e / 0.07) ** 2)
        tiles = np.exp(-(np.minimum(YY % 80, 80 - YY % 80) / 1.5) ** 2) + \
            np.exp(-(np.minimum(XX % 80, 80 - XX % 80) / 1.5) ** 2)
        base = ramp(unit(noise(rng, 4.0)), [(0, "04404e"), (1, "0a6470")])
        base *= (1 - 0.25 * np.clip(tiles, 0, 1))[..., None]
        img = base + blur(c, 1.2)[..., None] * hexc("80e0e0") * 0.35
        return finish(rng, img, target=0.3, soft=0.8)
    if k in (1, 3):  # open water seen at a low angle: waves shrink with distance
        hgt = _open_water(rng) * 6
        gy, gx = np.gradient(hgt)
        tilt = np.clip(0.5 - gy * 0.6 + 0.15 * (1 - YY / H), 0, 1)
        if k == 1:
            img = ramp(tilt, [(0, "031620"), (0.5, "10384a"), (1, "5a8090")])
            sun = np.exp(-((XX - W * 0.6) / 150) ** 2)
            glint = np.clip((-gy - 0.5) * 3, 0, 1) * sun * (0.4 + 0.6 * (1 - YY / H))
            img = img + blur(glint, 0.8)[..., None] * hexc("fff0d0") * 1.2
            return finish(rng, img, target=0.24, soft=0.6)
        sunc = np.exp(-((XX - W * 0.4) / 120) ** 2)
        cool = ramp(tilt, [(0, "060814"), (0.5, "1c2038"), (1, "5a5478")])
        warm = ramp(tilt, [(0, "140a14"), (0.5, "6a3024"), (0.8, "d07030"), (1, "f8c060")])
        img = mix(cool, warm, sunc)
        return finish(rng, img, target=0.24, soft=0.6)
    if k == 2:  # ripple rings on a dark pond
        hgt = 2.0 * noise(rng, 4.4)
        for _ in range(4):
            cx, cy = rng.random() * W, rng.random() * H
            r = np.hypot(XX - cx, (YY - cy) * 1.8)
            r0 = rng.uniform(40, 220)
            wl = rng.uniform(16, 24)
            hgt += 2.2 * np.sin(2 * np.pi * r / wl) * np.exp(-((r - r0) / 40) ** 2)
        gy, gx = np.gradient(hgt)
        tilt = np.clip(0.45 - 0.5 * gy + 0.25 * (1 - YY / H), 0, 1)
        img = ramp(tilt, [(0, "03080a"), (0.5, "12262a"), (0.85, "6a8a8c"), (1, "c0d4d0")])
        img *= light_field(0.5, 0.2, 0.9, 0.5)[..., None]
        return finish(rng, img, target=0.2, soft=0.7)
    if k == 3:  # lake at sunset
        hgt = noise(rng, 3.2, stretch=(1, 4)) * 14 + noise(rng, 1.8, stretch=(1, 3)) * 3
        gy, gx = np.gradient(hgt)
    # k == 4: a clear stream running over a bed of stones, white where it breaks
    f1, f2, idc = worley(rng, 46, sy=0.8, jitter=0.9)
    stone = np.sqrt(np.clip(1 - (f1 / 0.62) ** 2, 0, 1))
    bed = stone * 9 + 0.6 * noise(rng, 1.6)
    tone = cell_values(rng, idc, 3)
    alb = ramp(tone[..., 0], [(0, "4a4238"), (0.4, "6a5e4e"), (0.7, "5a6050"), (1, "8a8070")])
    alb = alb * (0.75 + 0.25 * tone[..., 1:2]) * (0.35 + 0.65 * stone)[..., None]
    diff, _ = shade(bed, 120, 45, relief=0.8, amb=0.3)
    # the surface bends the view of the bed and the light along the flow
    surf = noise(rng, 2.8, stretch=(5, 1), angle=8)
    sy_, sx_ = np.gradient(surf * 1.5)
    y = np.clip(YY + 12 * sy_, 0, H - 1.001)
    x = np.clip(XX + 12 * sx_, 0, W - 1.001)
    under = sample(alb * diff[..., None], y, x)
    depth = 0.5 + 0.5 * unit(noise(rng, 3.5, stretch=(3, 1)))
    img = mix(under, hexc("1a3a40"), 0.1 + 0.25 * depth)
    # white water where the stream piles up over the stones
    piled = blur(sample(stone, y, x - 10), 4, 2)
    foam = np.clip(unit(noise(rng, 1.4, stretch=(10, 1), angle=8)) * 1.8 * piled - 1.0, 0, 1)
    img = mix(img, hexc("dce8e8"), np.clip(blur(foam, 1.2, 0.6), 0, 1) ** 0.8)
    glint = np.clip((-sy_ - 0.45) * 2.5, 0, 1) * (1 - YY / H * 0.5)
    img = img + glint[..., None] * hexc("f0f4f0") * 0.35
    return finish(rng, img, target=0.3, soft=0.7)


def bark(rng, k):
    if k == 2:  # birch
        base = ramp(unit(noise(rng, 2.4)), [(0, "8a8680"), (1, "b8b2a8")])
        lent = np.zeros((H, W))
        for _ in range(70):
            y0, x0 = rng.random() * H, rng.random() * W
            ln, th = rng.uniform(20, 90), rng.uniform(2, 5)
            lent += np.exp(-((YY - y0) / th) ** 2) * np.clip(1 - np.abs(XX - x0) / ln, 0, 1)
        patches = unit(noise(rng, 2.8, stretch=(3, 1))) ** 5
        dark = np.clip(lent, 0, 1) * 0.85 + patches * 0.7
        height = -4 * np.clip(lent, 0, 1) + 1.0 * noise(rng, 1.4, stretch=(3, 1))
        diff, _ = shade(height, 150, 35, relief=0.8)
        img = mix(base, hexc("1c1a18"), np.clip(dark, 0, 1)) * diff[..., None]
        img *= light_field(0.3, 0.3, 1.0, 0.45)[..., None]
        return finish(rng, img, target=0.34, soft=0.7)
    if k == 3:  # plane tree: smooth camouflage patches
        n = noise(rng, 2.6, stretch=(1, 1.6))
        m = noise(rng, 2.6, stretch=(1, 1.6))
        t = np.where(n > 0.3, 0.9, np.where(m > 0, 0.5, 0.15)) + 0.08 * noise(rng, 1.2)
        t = blur(t, 1.2)
        img = ramp(t, [(0, "4a4a32"), (0.5, "7a7a5a"), (1, "a8a480")])
        height = 3 * t + 0.5 * noise(rng, 1.4)
        diff, _ = shade(height, 140, 40, relief=0.8, amb=0.5)
        img = img * diff[..., None] * light_field(0.4, 0.3, 1.0, 0.5)[..., None]
        return finish(rng, img, target=0.32, soft=0.8)
    stretch, stops, cell = [
        (8, [(0, "1a140e"), (0.5, "4a3c2e"), (1, "6a5a48")], 0),
        (1, [(0, "1e0e08"), (0.5, "5a3020"), (1, "8a5034")], 46),
        None, None,
        (5, [(0, "14120c"), (0.5, "383022"), (1, "524838")], 0),
    ][k]
    if cell:  # pine: plates split by deep cracks
        f1, f2, idc = worley(rng, cell, sy=2.6, jitter=1.0)
        e = sample(f2 - f1, YY + 6 * noise(rng, 3.5), XX + 6 * noise(rng, 3.5))
        gap = np.exp(-(e / 0.14) ** 2)
        plate = np.clip(e / 0.35, 0, 1) ** 0.5
        flake = noise(rng, 2.2, stretch=(1, 2))
        layers = np.floor(unit(flake) * 4) / 4
        height = 14 * plate + 3 * blur(layers, 1.0) - 8 * gap
        t = unit(0.4 * cell_values(rng, idc)[..., 0] + 0.3 * flake + 0.6 * plate) * (1 - 0.7 * gap)
    else:
        ridge = np.abs(noise(rng, 2.4, stretch=(1, stretch)))
        ridge2 = np.abs(noise(rng, 1.8, stretch=(1, stretch * 0.7)))
        height = 16 * ridge + 5 * ridge2 + 1.2 * noise(rng, 1.0)
        t = unit(0.8 * ridge + 0.4 * noise(rng, 1.5))
    alb = ramp(t, stops)
    if k == 4:  # moss in the furrows
        moss = unit(noise(rng, 2.6)) * np.clip(1 - t * 1.6, 0, 1)
        mcol = ramp(unit(noise(rng, 0.8, lo=0.05)), [(0, "2a3a10"), (1, "5a7a20")])
        alb = mix(alb, mcol, np.clip(moss * 2.2, 0, 1))
    az, el = [(160, 30), (140, 30), None, None, (30, 35)][k]
    diff, _ = shade(height, az, el, relief=0.9, amb=0.25)
    lf = light_field(*[(0.3, 0.3), (0.6, 0.2), None, None, (0.7, 0.4)][k])
    img = alb * (diff * lf)[..., None]
    return finish(rng, img, target=[0.24, 0.26, 0, 0, 0.2][k], soft=0.7)


PAINTERS = {m: globals()[m] for m in MATERIALS}
QUALITY = 95


def names():
    for m in MATERIALS:
        for i in range(1, 6):
            n = "%s-%02d" % (m, i)
            if n != "vinyl-05":
                yield n


# The page shows every photo under a veil, rgba(8,10,14) from .52 at the top
# to .64 at the bottom; a photo keeps its texture there when the detail finer
# than a broad blur varies by MIN_TEXTURE levels (of 255) under it. The page
# needs 4; the margin covers what the JPEG smooths away.
VEIL = np.array([8, 10, 14]) / 255.0
VEIL_ALPHA = (0.52 + 0.12 * YY / (H - 1))[..., None]
MIN_TEXTURE = 4.6
LIFTS = (1.0, 1.15, 1.3, 1.45, 1.6, 1.8, 2.0, 2.2, 2.4, 2.7, 3.0)
# A relit picture may not take a channel this close to the top on more than
# MAX_HOT of its pixels: the JPEG's ringing would clip it.
HOT, MAX_HOT = 0.93, 0.008


def texture_under_veil(img):
    """Deviation in levels of the veiled picture's luminance from its own
    blur at 16 px: the texture a viewer of the page can still see."""
    y = lum(img * (1 - VEIL_ALPHA) + VEIL * VEIL_ALPHA) * 255
    return float((y - blur(y, 16)).std())


def paint(name):
    """The picture as 8-bit RGB; one whose texture would drown under the
    veil is painted again in more light, the least lift that keeps it."""
    material, num = name.rsplit("-", 1)
    img = None
    for lift in LIFTS:
        _lift[0] = lift
        rng = np.random.default_rng(zlib.crc32(name.encode("ascii")))
        relit = np.clip(PAINTERS[material](rng, int(num) - 1), 0, 1)
        if img is not None and (relit >= HOT).mean((0, 1)).max() > MAX_HOT:
            break
        img = relit
        if texture_under_veil(img) >= MIN_TEXTURE:
            break
    _lift[0] = 1.0
    return (img * 255 + 0.5).astype(np.uint8)


def main(argv):
    out = argv[1]
    wanted = argv[2:] or list(names())
    for name in wanted:
        if name == "vinyl-05":
            continue
        px = paint(name)
        with open("%s/%s.ppm" % (out, name), "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (W, H))
            f.write(px.tobytes())
        print(name, QUALITY, flush=True)


if __name__ == "__main__":
    main(sys.argv)
