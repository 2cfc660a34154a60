#!/usr/bin/python3
"""Duskharbor's window art, made from code: a harbour at dusk and bronze-and-gold ornament.

Deterministic (fixed seeds), so the committed PNGs and icon.ico can be made again byte for byte:
    /usr/bin/python3 tools/make_art.py OUT_FOLDER CINZEL_TTF
Needs Debian's python3-pil and python3-numpy (hence the system's Python, not another one on the PATH).
Writes the seven window pictures, the background at half size for the first frame (bg_first.png), the
window icon at 256 pixels (icon.png) and drawn for 16, 24, 32 and 48 (icon16.png and so on), and
icon.ico, the executable's icon made of those five.
"""
import math
import struct
import sys

import numpy as np
from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

GOLD = (232, 196, 124)
BRONZE = (138, 106, 53)
DEEP_BRONZE = (58, 40, 18)
BRIGHT = (255, 236, 180)


# [SECTION] Helpers

def lerp(a, b, t):
    return a + (b - a) * t


def gradient(height, width, stops):
    """A vertical gradient through (position 0..1, (r, g, b)) stops, as float RGB."""
    ys = np.linspace(0.0, 1.0, height)[:, None]
    out = np.zeros((height, width, 3), np.float32)
    positions = [s[0] for s in stops]
    for c in range(3):
        values = [s[1][c] for s in stops]
        out[:, :, c] = np.interp(ys, positions, values)
    return out


def value_noise(height, width, cell, rng, octaves=4):
    """Smooth fractal noise in 0..1."""
    total = np.zeros((height, width), np.float32)
    amplitude, norm = 1.0, 0.0
    for _ in range(octaves):
        gh, gw = height // cell + 2, width // cell + 2
        grid = rng.random((gh, gw)).astype(np.float32)
        img = Image.fromarray((grid * 255).astype(np.uint8)).resize((gw * cell, gh * cell), Image.BICUBIC)
        total += amplitude * np.asarray(img, np.float32)[:height, :width] / 255.0
        norm += amplitude
        amplitude *= 0.5
        cell = max(2, cell // 2)
    return total / norm


def to_image(rgb):
    return Image.fromarray(np.clip(rgb, 0, 255).astype(np.uint8), "RGB")


def metal(mask, width, height, seed, dark=DEEP_BRONZE, light=GOLD, angle_light=True):
    """Brushed bronze inside a mask: a gradient with grain and a bevel lit from the top left."""
    rng = np.random.default_rng(seed)
    base = gradient(height, width, [(0.0, light), (0.45, BRONZE), (1.0, dark)])
    grain = value_noise(height, width, 64, rng, 3)[:, :, None]
    streak = rng.random((1, width)).astype(np.float32) * 0.12
    base = base * (0.82 + 0.3 * grain) * (0.94 + streak[:, :, None])
    alpha = np.asarray(mask, np.float32) / 255.0
    if angle_light:
        blurred = np.asarray(mask.filter(ImageFilter.GaussianBlur(4)), np.float32) / 255.0
        gy, gx = np.gradient(blurred)
        shade = np.clip(-(gx + gy) * 9.0, -1, 1)[:, :, None]
        base = base + shade * 90
    rgba = np.dstack([np.clip(base, 0, 255), alpha * 255])
    return Image.fromarray(rgba.astype(np.uint8), "RGBA")


def glow(size, centre, radius, colour, strength=1.0):
    """A soft round light as float RGB to add."""
    h, w = size
    ys, xs = np.mgrid[0:h, 0:w].astype(np.float32)
    d = np.sqrt((xs - centre[0]) ** 2 + (ys - centre[1]) ** 2) / radius
    falloff = np.exp(-d * d) * strength
    return falloff[:, :, None] * np.array(colour, np.float32)[None, None, :]


def rounded_mask(size, box, radius):
    mask = Image.new("L", size, 0)
    ImageDraw.Draw(mask).rounded_rectangle(box, radius=radius, fill=255)
    return mask


def smooth_mask(size, box, radius, scale=4):
    """A rounded-rectangle mask whose edges may lie between pixels, drawn large and averaged down."""
    w, h = size
    x0, y0, x1, y1 = (round(v * scale) for v in box)
    big = Image.new("L", (w * scale, h * scale), 0)
    ImageDraw.Draw(big).rounded_rectangle([x0, y0, x1 - 1, y1 - 1], radius=round(radius * scale), fill=255)
    return big.resize(size, Image.BOX)


def ring(size, box, radius, width, colour):
    """A smooth outline just inside a rounded rectangle, as a transparent picture to lay over another."""
    x0, y0, x1, y1 = box
    band = ImageChops.subtract(smooth_mask(size, box, radius),
                               smooth_mask(size, (x0 + width, y0 + width, x1 - width, y1 - width),
                                           max(0, radius - width)))
    out = Image.new("RGBA", size, colour)
    out.putalpha(ImageChops.multiply(band, Image.new("L", size, colour[3])))
    return out


def drop_shadow(size, box, radius, alpha, blur):
    """A soft rounded shadow on a transparent picture of the given size."""
    shadow = Image.new("RGBA", size, (0, 0, 0, 0))
    ImageDraw.Draw(shadow).rounded_rectangle(box, radius=radius, fill=(0, 0, 0, alpha))
    return Image.alpha_composite(Image.new("RGBA", size, (0, 0, 0, 0)), shadow.filter(ImageFilter.GaussianBlur(blur)))


def diamond(draw, cx, cy, rx, ry, fill):
    draw.polygon([(cx - rx, cy), (cx, cy - ry), (cx + rx, cy), (cx, cy + ry)], fill=fill)


# [SECTION] Background: a harbour at dusk

def background():
    W, H = 1536, 1024
    rng = np.random.default_rng(1)
    horizon = 640
    sky = gradient(horizon, W, [
        (0.0, (8, 26, 34)), (0.35, (20, 58, 68)), (0.62, (54, 84, 88)),
        (0.8, (150, 104, 74)), (0.93, (222, 128, 62)), (1.0, (246, 168, 84))])
    sun = (700, horizon + 8)
    sky += glow((horizon, W), sun, 420, (120, 60, 20), 0.9)
    sky += glow((horizon, W), sun, 130, (140, 90, 40), 1.0)
    # Long, thin streaks of cloud catching the last light.
    for (centre, spread, strength, seed) in ((470, 60, 0.75, 2), (360, 45, 0.45, 3), (540, 30, 0.6, 4)):
        crng = np.random.default_rng(seed)
        small = crng.random((24, 10)).astype(np.float32)
        streak = np.asarray(Image.fromarray((small * 255).astype(np.uint8)).resize((W, horizon), Image.BICUBIC),
                            np.float32) / 255.0
        streak = np.clip((streak - 0.45) * 2.6, 0, 1) * np.exp(-((np.arange(horizon) - centre) / spread) ** 2)[:, None]
        warm = np.clip((np.arange(horizon) - 250) / 390.0, 0, 1)[:, None, None]
        tint = (1 - warm) * np.array([70, 78, 86]) + warm * np.array([240, 146, 96])
        sky = sky * (1 - streak[:, :, None] * strength) + tint * streak[:, :, None] * strength
    # Faint stars in the high sky.
    for _ in range(140):
        x, y = rng.integers(0, W), rng.integers(0, 260)
        b = rng.random() * 90 * (1 - y / 260)
        sky[y, x] += b

    scene = np.zeros((H, W, 3), np.float32)
    scene[:horizon] = sky
    # Water: the sky mirrored and darkened, broken into ripples.
    water_h = H - horizon
    mirror = sky[::-1][:water_h] if water_h <= horizon else np.pad(sky[::-1], ((0, water_h - horizon), (0, 0), (0, 0)), 'edge')
    depth = np.linspace(0, 1, water_h)[:, None, None]
    # Ripples are long and flat: noise made on a grid far finer in height than in width.
    small = rng.random((water_h // 3, W // 48)).astype(np.float32)
    ripple_rows = np.asarray(Image.fromarray((small * 255).astype(np.uint8)).resize((W, water_h), Image.BICUBIC),
                             np.float32) / 255.0
    offsets = ((ripple_rows - 0.5) * 36 * (0.2 + depth[:, :, 0])).astype(int)
    cols = np.clip(np.arange(W)[None, :] + offsets, 0, W - 1)
    rows = np.clip(np.arange(water_h)[:, None] + (offsets // 6), 0, water_h - 1)
    water = mirror[rows, cols] * (0.62 - 0.4 * depth) + np.array([4, 14, 18]) * depth
    water *= 0.8 + 0.35 * ripple_rows[:, :, None]
    # The sun's path on the water: glints on the crests, widening towards the viewer.
    path = np.exp(-((np.arange(W)[None, :] - sun[0]) / (26 + 220 * depth[:, :, 0])) ** 2)
    sparkle = np.clip((ripple_rows - 0.6) * 5, 0, 1) * path * (1 - depth[:, :, 0] * 0.6)
    water += sparkle[:, :, None] * np.array([255, 178, 96]) * 0.9
    water += (path * 0.25 * (1 - depth[:, :, 0]))[:, :, None] * np.array([200, 110, 50])
    scene[horizon:] = water

    img = to_image(scene).convert("RGBA")
    d = ImageDraw.Draw(img)
    silhouette = (8, 12, 16, 255)

    # Far coast on the left, a headland with the lighthouse on the right of centre.
    hills = [(0, horizon + 2)]
    for x in range(0, 620, 8):
        hills.append((x, horizon - 24 - 30 * math.sin(x / 97.0) ** 2 - 9 * math.sin(x / 17.0 + 1.3) - 7 * math.sin(x / 7.3)
                      - 46 * (1 - x / 620)))
    hills += [(620, horizon + 2)]
    d.polygon(hills, fill=(14, 22, 28, 255))
    cliff = [(860, horizon + 4), (875, horizon - 40), (905, horizon - 70), (960, horizon - 86),
             (1010, horizon - 78), (1060, horizon - 50), (1120, horizon - 20), (1180, horizon + 4)]
    d.polygon(cliff, fill=silhouette)

    # The lighthouse, its lamp and beam.
    lx, base_y, top_y = 975, horizon - 84, horizon - 330
    d.polygon([(lx - 26, base_y), (lx + 26, base_y), (lx + 15, top_y), (lx - 15, top_y)], fill=silhouette)
    for k in range(3):
        y = lerp(base_y, top_y, 0.25 + k * 0.25)
        half = lerp(26, 15, 0.25 + k * 0.25)
        d.rectangle([lx - half - 2, y - 4, lx + half + 2, y], fill=(20, 26, 30, 255))
    d.rectangle([lx - 24, top_y - 6, lx + 24, top_y], fill=silhouette)
    d.rectangle([lx - 13, top_y - 40, lx + 13, top_y - 6], fill=(255, 214, 140, 255))
    for x in (lx - 8, lx, lx + 8):
        d.line([(x, top_y - 40), (x, top_y - 6)], fill=silhouette, width=2)
    d.polygon([(lx - 18, top_y - 40), (lx + 18, top_y - 40), (lx, top_y - 64)], fill=silhouette)
    # The beam: a narrow cone sweeping to the left, fading with distance, and the lamp's halo.
    ys, xs = np.mgrid[0:H, 0:W].astype(np.float32)
    dx, dy = xs - lx, ys - (top_y - 24)
    angle = np.arctan2(dy, -dx)
    reach = np.sqrt(dx * dx + dy * dy)
    cone = np.exp(-((angle - 0.1) / 0.045) ** 2) * np.exp(-reach / 520.0) * (dx < 0)
    halo = np.exp(-(reach / 70.0) ** 2)
    light = np.clip(cone * 150 + halo * 170, 0, 255)
    beam = np.dstack([np.full((H, W), 255, np.float32), np.full((H, W), 214, np.float32),
                      np.full((H, W), 150, np.float32), light])
    img = Image.alpha_composite(img, Image.fromarray(beam.astype(np.uint8), "RGBA"))
    d = ImageDraw.Draw(img)

    # Ships at anchor: hulls, masts, yards and rigging.
    def ship(x, waterline, scale, masts):
        hull = [(x - 120 * scale, waterline - 30 * scale), (x + 130 * scale, waterline - 34 * scale),
                (x + 100 * scale, waterline + 6 * scale), (x - 95 * scale, waterline + 6 * scale)]
        d.polygon(hull, fill=silhouette)
        d.polygon([(x + 90 * scale, waterline - 34 * scale), (x + 150 * scale, waterline - 60 * scale),
                   (x + 130 * scale, waterline - 30 * scale)], fill=silhouette)
        d.rectangle([x - 120 * scale, waterline - 52 * scale, x - 80 * scale, waterline - 28 * scale], fill=silhouette)
        tops = []
        for i, (offset, height) in enumerate(masts):
            mx = x + offset * scale
            top = waterline - height * scale
            d.line([(mx, waterline - 30 * scale), (mx, top)], fill=silhouette, width=max(2, int(5 * scale)))
            for k, frac in enumerate((0.3, 0.55, 0.78)):
                yy = lerp(waterline - 30 * scale, top, frac)
                half = (48 - 12 * k) * scale
                d.line([(mx - half, yy), (mx + half, yy)], fill=silhouette, width=max(1, int(3 * scale)))
            tops.append((mx, top))
        for (mx, top) in tops:
            d.line([(mx, top), (x - 118 * scale, waterline - 50 * scale)], fill=silhouette, width=1)
            d.line([(mx, top), (x + 148 * scale, waterline - 60 * scale)], fill=silhouette, width=1)
        for a, b in zip(tops, tops[1:]):
            d.line([a, b], fill=silhouette, width=1)
        # Stern lanterns.
        d.ellipse([x - 112 * scale, waterline - 48 * scale, x - 104 * scale, waterline - 40 * scale],
                  fill=(255, 190, 110, 255))

    ship(430, horizon + 30, 1.25, [(-40, 330), (25, 380), (85, 300)])
    ship(760, horizon + 14, 0.8, [(-30, 300), (30, 340)])
    ship(250, horizon + 10, 0.55, [(0, 290)])

    # A stone quay with bollards and lamps in the foreground.
    quay_y = H - 150
    d.polygon([(0, quay_y), (760, quay_y + 40), (760, H), (0, H)], fill=(10, 14, 18, 255))
    d.line([(0, quay_y), (760, quay_y + 40)], fill=(60, 48, 34, 255), width=3)
    for x in range(60, 720, 130):
        y = quay_y + 40 * x / 760
        d.rounded_rectangle([x - 9, y - 26, x + 9, y + 2], radius=5, fill=(6, 9, 12, 255))
    # Drifting embers.
    embers = Image.new("RGBA", img.size, (0, 0, 0, 0))
    ed = ImageDraw.Draw(embers)
    for _ in range(220):
        x = rng.normal(720, 380)
        y = rng.uniform(80, H - 40)
        r = rng.uniform(1.0, 3.6)
        a = int(rng.uniform(90, 230))
        ed.ellipse([x - r, y - r, x + r, y + r], fill=(255, int(rng.uniform(120, 190)), 60, a))
    halo = embers.filter(ImageFilter.GaussianBlur(5))
    img = Image.alpha_composite(img, halo)
    img = Image.alpha_composite(img, halo)
    img = Image.alpha_composite(img, embers)

    # A soft vignette.
    ys, xs = np.mgrid[0:H, 0:W].astype(np.float32)
    v = 1 - 0.55 * (((xs - W / 2) / (W / 1.3)) ** 2 + ((ys - H / 2) / (H / 1.25)) ** 2)
    rgb = np.asarray(img.convert("RGB"), np.float32) * np.clip(v, 0.35, 1)[:, :, None]
    return to_image(rgb)


# [SECTION] Ornament

def frame():
    W, H = 1536, 1024
    k = 4.0 / 3.0
    opening = (round(37 * k), round(49 * k), round(1114 * k), round(719 * k))
    outer = rounded_mask((W, H), (6, 6, W - 7, H - 7), 34)
    hole = rounded_mask((W, H), opening, 10)
    band = ImageChops.subtract(outer, hole)
    img = metal(band, W, H, 7, dark=(34, 24, 12), light=(176, 134, 70))
    d = ImageDraw.Draw(img)
    ox0, oy0, ox1, oy1 = opening
    # Bevelled lips around the opening and the outer edge.
    d.rounded_rectangle([ox0 - 4, oy0 - 4, ox1 + 4, oy1 + 4], radius=14, outline=GOLD + (255,), width=3)
    d.rounded_rectangle([ox0 - 12, oy0 - 12, ox1 + 12, oy1 + 12], radius=20, outline=DEEP_BRONZE + (255,), width=2)
    d.rounded_rectangle([ox0 - 16, oy0 - 16, ox1 + 16, oy1 + 16], radius=22, outline=BRONZE + (255,), width=2)
    d.rounded_rectangle([8, 8, W - 9, H - 9], radius=32, outline=GOLD + (200,), width=2)
    d.rounded_rectangle([16, 16, W - 17, H - 17], radius=28, outline=DEEP_BRONZE + (255,), width=2)
    # Corner bosses and rivets along the band.
    for cx, cy in ((ox0 - 8, oy0 - 8), (ox1 + 8, oy0 - 8), (ox0 - 8, oy1 + 8), (ox1 + 8, oy1 + 8)):
        d.ellipse([cx - 26, cy - 26, cx + 26, cy + 26], fill=DEEP_BRONZE + (255,), outline=GOLD + (255,), width=3)
        diamond(d, cx, cy, 16, 16, BRONZE + (255,))
        diamond(d, cx, cy, 8, 8, BRIGHT + (255,))
    for x in np.linspace(ox0 + 80, ox1 - 80, 12):
        for y in (oy0 / 2 + 3, (oy1 + H) / 2):
            d.ellipse([x - 4, y - 4, x + 4, y + 4], fill=GOLD + (255,), outline=DEEP_BRONZE + (255,))
    # A crest at the top centre and a keel ornament at the bottom.
    cx = W / 2
    d.polygon([(cx - 150, 8), (cx + 150, 8), (cx + 110, oy0 - 10), (cx - 110, oy0 - 10)], fill=DEEP_BRONZE + (255,),
              outline=GOLD + (255,))
    diamond(d, cx, (8 + oy0) / 2, 26, 22, GOLD + (255,))
    diamond(d, cx, (8 + oy0) / 2, 12, 10, (255, 150, 70, 255))
    for side in (-1, 1):
        d.line([(cx + side * 44, (8 + oy0) / 2), (cx + side * 100, (8 + oy0) / 2)], fill=GOLD + (255,), width=3)
    diamond(d, cx, (oy1 + H) / 2, 40, 14, GOLD + (255,))
    return img


def logo(cinzel_path):
    W, H = 1100, 428
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    font = ImageFont.truetype(cinzel_path, 150)
    tag_font = ImageFont.truetype(cinzel_path, 44)
    title = "DUSKHARBOR"
    box = font.getbbox(title)
    tw = box[2] - box[0]
    x, y = (W - tw) / 2 - box[0], 40 - box[1]
    mask = Image.new("L", (W, H), 0)
    ImageDraw.Draw(mask).text((x, y), title, font=font, fill=255)
    # Dark outline and shadow first.
    outline = mask.filter(ImageFilter.MaxFilter(9))
    shadow = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    shadow.putalpha(outline.filter(ImageFilter.GaussianBlur(8)).point(lambda v: int(v * 0.85)))
    img = Image.alpha_composite(img, ImageChops.offset(shadow, 0, 8))
    edge = Image.new("RGBA", (W, H), (30, 18, 6, 255))
    edge.putalpha(outline)
    img = Image.alpha_composite(img, edge)
    # Gold with a bevel: a vertical gradient, lit on the upper edges and shaded on the lower.
    gold = gradient(H, W, [(0.0, (255, 240, 190)), (0.2, (246, 214, 140)), (0.38, (214, 160, 72)),
                           (0.5, (150, 98, 36)), (0.62, (232, 186, 104)), (1.0, (120, 80, 30))])
    soft = np.asarray(mask.filter(ImageFilter.GaussianBlur(3)), np.float32) / 255.0
    gy, gx = np.gradient(soft)
    bevel = np.clip(-(gy * 1.2 + gx * 0.5) * 10, -1, 1)[:, :, None]
    gold = gold + bevel * 110
    letters = np.dstack([np.clip(gold, 0, 255), np.asarray(mask, np.float32)])
    img = Image.alpha_composite(img, Image.fromarray(letters.astype(np.uint8), "RGBA"))
    # The tagline between two rules.
    d = ImageDraw.Draw(img)
    tag = "THE TIDE OF EMBERS"
    tb = tag_font.getbbox(tag)
    tw = tb[2] - tb[0]
    ty = 300
    tx = (W - tw) / 2 - tb[0]
    d.text((tx + 2, ty + 3), tag, font=tag_font, fill=(0, 0, 0, 200))
    d.text((tx, ty), tag, font=tag_font, fill=(233, 226, 208, 255))
    mid = ty + (tb[1] + tb[3]) / 2
    for side in (-1, 1):
        x0 = W / 2 + side * (tw / 2 + 24)
        x1 = W / 2 + side * (tw / 2 + 170)
        d.line([(x0, mid), (x1, mid)], fill=GOLD + (255,), width=3)
        diamond(d, x1 + side * 10, mid, 10, 7, GOLD + (255,))
        diamond(d, x0 - side * 2, mid, 5, 5, (255, 160, 80, 255))
    return img


def button():
    W, H = 560, 229
    img = drop_shadow((W, H), [34, 40, W - 34, H - 22], 40, 170, 10)
    rim = rounded_mask((W, H), (30, 28, W - 30, H - 30), 38)
    img = Image.alpha_composite(img, metal(rim, W, H, 11))
    body = np.zeros((H, W, 4), np.float32)
    fill = gradient(H, W, [(0.0, (250, 196, 96)), (0.45, (200, 122, 36)), (0.55, (150, 80, 20)), (1.0, (96, 48, 12))])
    inner = np.asarray(rounded_mask((W, H), (44, 42, W - 44, H - 44), 30), np.float32)
    body[:, :, :3] = fill
    body[:, :, 3] = inner
    img = Image.alpha_composite(img, Image.fromarray(body.astype(np.uint8), "RGBA"))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([44, 42, W - 44, H - 44], radius=30, outline=(255, 226, 150, 255), width=3)
    gloss = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    ImageDraw.Draw(gloss).rounded_rectangle([52, 50, W - 52, 112], radius=24, fill=(255, 240, 200, 60))
    img = Image.alpha_composite(img, gloss.filter(ImageFilter.GaussianBlur(3)))
    d = ImageDraw.Draw(img)
    for side in (0, 1):
        cx = 30 if side == 0 else W - 30
        diamond(d, cx, H / 2 - 1, 22, 30, DEEP_BRONZE + (255,))
        diamond(d, cx, H / 2 - 1, 14, 20, GOLD + (255,))
        diamond(d, cx, H / 2 - 1, 5, 8, (255, 150, 70, 255))
    return img


def bar():
    W, H = 1512, 118
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    # The track the fill is painted into starts 71 px in from each end and runs from 33 px to 85 px.
    x0, y0, x1, y1 = 71, 33, W - 71, 85
    frame_mask = rounded_mask((W, H), (40, 20, W - 40, H - 20), 22)
    img = Image.alpha_composite(img, metal(frame_mask, W, H, 13))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([x0 - 4, y0 - 4, x1 + 4, y1 + 4], radius=12, fill=DEEP_BRONZE + (255,))
    d.rounded_rectangle([x0, y0, x1, y1], radius=9, fill=(0, 0, 0, 200))
    d.rounded_rectangle([x0 - 4, y0 - 4, x1 + 4, y1 + 4], radius=12, outline=GOLD + (255,), width=2)
    d.rounded_rectangle([40, 20, W - 41, H - 21], radius=22, outline=(255, 226, 150, 200), width=2)
    for cx in (28, W - 28):
        diamond(d, cx, H / 2, 28, 40, DEEP_BRONZE + (255,))
        diamond(d, cx, H / 2, 20, 30, GOLD + (255,))
        diamond(d, cx, H / 2, 8, 12, (255, 150, 70, 255))
    return img


def panel():
    W, H = 703, 1000
    # The opening the notes are laid out in: the ornamental border takes 19 % of the width on the left
    # and on the right, 16 % of the height at the top and 15 % at the bottom.
    ox0, oy0, ox1, oy1 = 0.19 * W, 0.16 * H, W - 0.19 * W, H - 0.15 * H
    img = drop_shadow((W, H), [30, 36, W - 30, H - 20], 40, 160, 14)
    outer = rounded_mask((W, H), (24, 24, W - 25, H - 25), 36)
    opening = smooth_mask((W, H), (ox0, oy0, ox1, oy1), 12)
    img = Image.alpha_composite(img, metal(ImageChops.subtract(outer, opening), W, H, 17))
    # A recessed channel of darker bronze runs round the border, between the outer slab and the lip.
    channel_out = (48, 48, W - 48, H - 48)
    channel_in = (ox0 - 22, oy0 - 22, ox1 + 22, oy1 + 22)
    channel = ImageChops.subtract(smooth_mask((W, H), channel_out, 26), smooth_mask((W, H), channel_in, 18))
    img = Image.alpha_composite(img, metal(channel, W, H, 19, dark=(16, 10, 4), light=(74, 52, 24)))
    for box, radius in ((channel_out, 26), (channel_in, 18)):
        img = Image.alpha_composite(img, ring(img.size, box, radius, 2.5, GOLD + (255,)))
    # The lip: a gold edge right round the opening, on the border's side of it.
    img = Image.alpha_composite(img, ring(img.size, (ox0 - 3.5, oy0 - 3.5, ox1 + 3.5, oy1 + 3.5), 15.5, 3.5,
                                          GOLD + (255,)))
    # The body: deep harbour water, shaded where it meets the border so it reads as set into it.
    body = gradient(H, W, [(0.0, (16, 30, 36)), (0.6, (10, 18, 24)), (1.0, (6, 10, 14))])
    inside = np.asarray(opening, np.float32) / 255.0
    rim = 1 - np.asarray(opening.filter(ImageFilter.GaussianBlur(7)), np.float32) / 255.0
    body = body * (1 - 0.55 * np.clip(rim * 2, 0, 1))[:, :, None]
    body_rgba = np.dstack([body, inside * 255 * 0.92])
    img = Image.alpha_composite(img, Image.fromarray(body_rgba.astype(np.uint8), "RGBA"))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([24, 24, W - 25, H - 25], radius=36, outline=(255, 226, 150, 220), width=2)
    # Along the channel: a gold thread with small studs on the sides, a crest at the top, a keel below.
    left, right = (channel_out[0] + channel_in[0]) / 2, (channel_out[2] + channel_in[2]) / 2
    top, bottom = (channel_out[1] + channel_in[1]) / 2, (channel_out[3] + channel_in[3]) / 2
    for x in (left, right):
        d.line([(x, top + 34), (x, bottom - 34)], fill=BRONZE + (255,), width=2)
        for y in np.linspace(top + 90, bottom - 90, 6):
            diamond(d, x, y, 9, 14, DEEP_BRONZE + (255,))
            diamond(d, x, y, 5, 9, GOLD + (255,))
    for y in (top, bottom):
        d.line([(left + 34, y), (right - 34, y)], fill=BRONZE + (255,), width=2)
    for side in (-1, 1):
        d.line([(W / 2 + side * 66, top), (W / 2 + side * 190, top)], fill=GOLD + (255,), width=3)
        diamond(d, W / 2 + side * 200, top, 10, 7, GOLD + (255,))
        d.line([(W / 2 + side * 56, bottom), (W / 2 + side * 150, bottom)], fill=GOLD + (255,), width=3)
    diamond(d, W / 2, top, 62, 30, DEEP_BRONZE + (255,))
    diamond(d, W / 2, top, 46, 21, GOLD + (255,))
    diamond(d, W / 2, top, 15, 9, (255, 150, 70, 255))
    diamond(d, W / 2, bottom, 52, 20, DEEP_BRONZE + (255,))
    diamond(d, W / 2, bottom, 40, 14, GOLD + (255,))
    # Bosses where the channel turns.
    for cx, cy in ((left, top), (right, top), (left, bottom), (right, bottom)):
        d.ellipse([cx - 27, cy - 27, cx + 27, cy + 27], fill=DEEP_BRONZE + (255,), outline=GOLD + (255,), width=3)
        diamond(d, cx, cy, 15, 15, BRONZE + (255,))
        diamond(d, cx, cy, 8, 8, (255, 150, 70, 255))
    return img


def divider():
    W, H = 845, 60
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    cy = H / 2
    for side in (-1, 1):
        for i in range(40):
            t = i / 40
            x0 = W / 2 + side * (40 + t * 360)
            x1 = W / 2 + side * (40 + (t + 1 / 40) * 360)
            width = max(3, round(12 * (1 - t)))
            d.line([(x0, cy), (x1, cy)], fill=GOLD + (int(255 * (1 - t * 0.7)),), width=width)
        diamond(d, W / 2 + side * 70, cy, 9, 6, BRONZE + (255,))
    diamond(d, W / 2, cy, 30, 20, DEEP_BRONZE + (255,))
    diamond(d, W / 2, cy, 22, 14, GOLD + (255,))
    diamond(d, W / 2, cy, 8, 5, (255, 150, 70, 255))
    return img.filter(ImageFilter.SMOOTH)


def icon(S):
    """The lighthouse icon at S pixels: a bold tower with its lamp lit and its beam on a dusk sky, inside
    a gold ring. The same drawing at every size, laid out on a 16-unit grid and drawn large then averaged
    down, so the small sizes keep the tower, the lamp and the ring rather than a shrunken blur."""
    k = 4 if S >= 128 else 8
    big = S * k
    u = big / 16.0

    def at(*points):
        return [(x * u, y * u) for x, y in points]

    def snapped(v):
        """A lamp edge on the target size's pixel grid, so the light stays one sharp block when small."""
        return round(v * S / 16.0) * k

    disc = Image.new("L", (big, big), 0)
    ImageDraw.Draw(disc).ellipse([0.25 * u, 0.25 * u, big - 0.25 * u, big - 0.25 * u], fill=255)
    ring_width = {16: 1.0, 24: 1.0, 32: 0.9, 48: 0.75}.get(S, 1.1)
    face = Image.new("L", (big, big), 0)
    ImageDraw.Draw(face).ellipse([(0.25 + ring_width) * u] * 2 + [big - (0.25 + ring_width) * u] * 2, fill=255)
    if S >= 128:
        img = metal(disc, big, big, 23)
    else:
        img = Image.new("RGBA", (big, big), GOLD + (255,))
        img.putalpha(disc)
    sky = gradient(big, big, [(0.0, (18, 52, 62)), (0.4, (44, 84, 90)), (0.62, (196, 112, 60)),
                              (0.72, (246, 160, 80)), (0.74, (12, 16, 20)), (1.0, (8, 10, 14))])
    img = Image.alpha_composite(img, Image.fromarray(
        np.dstack([sky, np.asarray(face, np.float32)]).astype(np.uint8), "RGBA"))
    # The beam, sweeping to the left from the lamp, inside the face.
    beam = Image.new("L", (big, big), 0)
    ImageDraw.Draw(beam).polygon(at((8.0, 4.0), (0.0, 2.2), (0.0, 6.6)), fill=255)
    fade = np.clip(np.linspace(0.25, 0.75, big), 0, 1)[None, :] * np.asarray(face, np.float32)
    light = Image.new("RGBA", (big, big), (255, 226, 160, 255))
    light.putalpha(Image.fromarray((np.asarray(beam, np.float32) * fade / 255.0).astype(np.uint8), "L"))
    img = Image.alpha_composite(img, light)
    d = ImageDraw.Draw(img)
    dark = (10, 14, 18, 255)
    d.polygon(at((6.4, 12.0), (9.6, 12.0), (8.9, 5.5), (7.1, 5.5)), fill=dark)
    d.polygon(at((6.2, 3.4), (9.8, 3.4), (8.0, 1.6)), fill=dark)
    d.rectangle([snapped(7), snapped(3), snapped(9) - 1, snapped(6) - 1], fill=(255, 222, 150, 255))
    d.rectangle(at((6.6, 5.4), (9.4, 6.2)), fill=dark)
    # The rock the tower stands on, against the bright horizon.
    d.polygon(at((3.5, 12.4), (5.5, 11.3), (10.5, 11.3), (12.5, 12.4)), fill=dark)
    if S >= 128:
        edge = (0.25 + ring_width) * u
        d.ellipse([edge, edge, big - edge, big - edge], outline=GOLD + (255,), width=round(0.25 * u))
    return img.resize((S, S), Image.BOX)


def write_ico(path, pictures, large_png):
    """A Windows icon file with 32-bit bitmaps for the small sizes, which every part of Windows reads,
    and the large size as the PNG it already is."""
    entries = []
    for picture in pictures:
        w, h = picture.size
        rgba = np.asarray(picture, np.uint8)
        # Rows bottom-up, BGRA; then the 1-bit mask (set where transparent), rows padded to 32 bits.
        colour = rgba[::-1, :, [2, 1, 0, 3]].tobytes()
        bits = np.zeros((h, ((w + 31) // 32) * 32), np.uint8)
        bits[:, :w] = rgba[::-1, :, 3] == 0
        mask = np.packbits(bits, axis=1).tobytes()
        header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
        entries.append((w, header + colour + mask))
    entries.append((256, large_png))
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for size, data in entries:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(data for _, data in entries))


def main():
    out, cinzel = sys.argv[1], sys.argv[2]
    pictures = {
        "bg": background(), "logo": logo(cinzel), "button": button(), "bar": bar(), "panel": panel(),
        "divider": divider(), "frame": frame(), "icon": icon(256),
        "icon16": icon(16), "icon24": icon(24), "icon32": icon(32), "icon48": icon(48),
    }
    sizes = {"bg": (1536, 1024), "logo": (1100, 428), "button": (560, 229), "bar": (1512, 118),
             "panel": (703, 1000), "divider": (845, 60), "frame": (1536, 1024), "icon": (256, 256),
             "icon16": (16, 16), "icon24": (24, 24), "icon32": (32, 32), "icon48": (48, 48)}
    # The background at half its size: the first frame shows it while the full picture is decoded.
    pictures["bg_first"] = pictures["bg"].resize((768, 512), Image.LANCZOS)
    sizes["bg_first"] = (768, 512)
    for name, picture in pictures.items():
        assert picture.size == sizes[name], name
        picture.save(f"{out}/{name}.png", optimize=True)
    # The Windows executable's own icon, for the file manager, the taskbar and Alt-Tab.
    with open(f"{out}/icon.png", "rb") as f:
        large = f.read()
    write_ico(f"{out}/icon.ico", [pictures[f"icon{s}"] for s in (16, 24, 32, 48)], large)


if __name__ == "__main__":
    main()
