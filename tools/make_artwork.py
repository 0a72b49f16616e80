#!/usr/bin/python3
"""Draws the launcher's pictures from the pixel art below and writes them into the tree.

    /usr/bin/python3 tools/make_artwork.py        (Debian's python3-pil and python3-numpy)

Writes ui/logo.svg, ui/icon.svg, ui/bg.jpg and its blurred copy in ui/style.css (the page), assets/steam/* (the five Steam
library pictures) and assets/icons/icon-{32,64,128,256}.png (the window's icons). The output
is deterministic, so running it again on an unchanged script changes no file.
"""
import base64
import io
import math
import os
import re
import sys

import numpy as np
from PIL import Image, ImageFilter

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

# The page's palette, so the pictures sit well under its colours.
ACCENT = (0xFF, 0x9D, 0x2E)
ACCENT_2 = (0xFF, 0xD2, 0x7A)
EMBER = (0xD9, 0x62, 0x1C)
CYAN = (0x7F, 0xE0, 0xFF)
WHITE = (0xE9, 0xEC, 0xF5)
NAVY = (0x0B, 0x10, 0x24)
STEEL = (0x2A, 0x4A, 0x6E)

# ---------------------------------------------------------------------------------------------
# The word mark: a small winged craft over the name, 36 x 20 cells.

GLYPHS = {
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
}

# The craft over the word, as left halves up to the centre column 17, mirrored.
CRAFT_HALVES = [
    ".................y",
    "................yo",
    "................oc",
    "...............ooc",
    ".........s....oooo",
    ".........soooooooo",
    "...........eoooooe",
    "..............e..e",
    ".................y",
]
CRAFT_TOP = 1
WORD_TOP = 12
LOGO_COLOURS = {
    "y": ACCENT_2, "o": ACCENT, "e": EMBER, "c": CYAN, "s": STEEL,
}


def logo_cells():
    """Returns {(x, y): rgb} for the 36 x 20 word mark."""
    cells = {}
    for row, half in enumerate(CRAFT_HALVES):
        for x, ch in enumerate(half + half[-2::-1]):
            if ch != ".":
                cells[(x, CRAFT_TOP + row)] = LOGO_COLOURS[ch]
    for i, letter in enumerate("ORVANE"):
        for row, line in enumerate(GLYPHS[letter]):
            for dx, ch in enumerate(line):
                if ch == "#":
                    # Light top, warm body, a darker last row: reads as lit from above.
                    colour = ACCENT_2 if row < 2 else (EMBER if row == 6 else ACCENT)
                    cells[(i * 6 + dx, WORD_TOP + row)] = colour
    return cells


# ---------------------------------------------------------------------------------------------
# The brand mark: 16 x 16 pixels, drawn as left halves mirrored onto the right.

ICON_HALVES = [
    "..bbbbbb",
    ".bkkkkkk",
    "bkkkkkkw",
    "bkkkkkky",
    "bkkkkkoy",
    "bkkkkkoc",
    "bkkkkooc",
    "bkkkoooo",
    "bkkooooo",
    "bkoooeoo",
    "booeekko",
    "bkkkkkke",
    "bkkkkkky",
    "bkkkkkkk",
    ".bkkkkkk",
    "..bbbbbb",
]
ICON_COLOURS = {
    "b": (0x3B, 0x6E, 0x8F), "k": NAVY, "w": WHITE, "y": ACCENT_2, "o": ACCENT, "e": EMBER,
    "c": CYAN,
}


def icon_cells():
    cells = {}
    for y, half in enumerate(ICON_HALVES):
        row = half + half[::-1]
        for x, ch in enumerate(row):
            if ch != ".":
                cells[(x, y)] = ICON_COLOURS[ch]
    return cells


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


def svg_of(cells, width, height, unit):
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
        'shape-rendering="crispEdges">\n' % (width * unit, height * unit, width * unit, height * unit)
    ]
    for (x, y), rgb in sorted(cells.items(), key=lambda item: (item[0][1], item[0][0])):
        parts.append('  <rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>\n'
                     % (x * unit, y * unit, unit, unit, hex_colour(rgb)))
    parts.append("</svg>\n")
    return "".join(parts)


def cells_image(cells, width, height, scale):
    """The cells as an RGBA picture, each cell scale x scale pixels, transparent elsewhere."""
    pixels = np.zeros((height, width, 4), dtype=np.uint8)
    for (x, y), rgb in cells.items():
        pixels[y, x] = (*rgb, 255)
    image = Image.fromarray(pixels, "RGBA")
    return image.resize((width * scale, height * scale), Image.NEAREST)


# ---------------------------------------------------------------------------------------------
# The scene: a dusk sky over mesas with floating islands and an airship, drawn at a low
# resolution and scaled up without smoothing so that it reads as pixel art.

BAYER4 = np.array([[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]) / 16.0

SKY = [  # (height share from the top, colour)
    (0.00, (0x07, 0x09, 0x1A)),
    (0.30, (0x14, 0x17, 0x3A)),
    (0.52, (0x3A, 0x25, 0x58)),
    (0.66, (0x8A, 0x3E, 0x5A)),
    (0.74, (0xE0, 0x72, 0x3C)),
    (0.80, (0xFF, 0xB0, 0x5A)),
]

AIRSHIP = [
    "..........hhhhhhhhhhhhhh..........",
    ".......hhhHHHHHHHHHHHHHHhhh.......",
    ".....hhHHHHHHHHHHHHHHHHHHHHhh.....",
    "....hHHHHHHHHHHHHHHHHHHHHHHHHh....",
    "....hhhhhhhhhhhhhhhhhhhhhhhhhh....",
    ".....hhhhhhhhhhhhhhhhhhhhhhhh.....",
    ".......hhhhhhhhhhhhhhhhhhhh.......",
    "............r....r....r...........",
    "...........gggggggggggggg.........",
    "..........gwgwgwgwgwgwgggg........",
    "...........gggggggggggggg....ff...",
    "..........................fffFF...",
]
AIRSHIP_COLOURS = {
    "h": (0x1A, 0x1C, 0x33), "H": (0x33, 0x2C, 0x4C), "r": (0x1A, 0x1C, 0x33),
    "g": (0x14, 0x14, 0x24), "w": ACCENT_2, "f": ACCENT, "F": ACCENT_2,
}


def ridge(width, rng, base, amplitude, waves):
    """A 1-D height line from a few sines with random phases, in cells from the top."""
    x = np.arange(width)
    line = np.full(width, float(base))
    for period, weight in waves:
        phase = rng.uniform(0, 2 * math.pi)
        line += amplitude * weight * np.sin(2 * math.pi * x / period + phase)
    return line


def mesa(line, step):
    """Flattens a ridge into stepped plateaus, which suits the pixel look."""
    return np.round(line / step) * step


def blend(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def sky_colour(share):
    for (s0, c0), (s1, c1) in zip(SKY, SKY[1:]):
        if share <= s1:
            return blend(c0, c1, (share - s0) / (s1 - s0))
    return SKY[-1][1]


def draw_scene(w, h, seed, ship_at=(0.62, 0.30), ship_scale=1):
    """Returns an (h, w, 3) float array in 0..255 for a scene of w x h cells."""
    rng = np.random.default_rng(seed)
    ys, xs = np.mgrid[0:h, 0:w]
    img = np.zeros((h, w, 3))

    # Sky in banded steps with ordered dithering between neighbouring bands.
    bands = 18
    share = ys / max(h - 1, 1)
    level = share * bands + BAYER4[ys % 4, xs % 4] - 0.5
    level = np.clip(np.floor(level + 0.5), 0, bands) / bands
    lut = np.array([sky_colour(s) for s in np.linspace(0, 1, bands + 1)])
    img[:] = lut[np.round(level * bands).astype(int)]

    # Stars, thinner towards the glowing horizon.
    stars = rng.random((h, w)) < 0.012 * np.clip(1.0 - share / 0.55, 0, 1)
    img[stars] = [0xC8, 0xD4, 0xF0]
    bright = rng.random((h, w)) < 0.0015 * np.clip(1.0 - share / 0.45, 0, 1)
    img[bright] = WHITE

    # A large ringed planet low in the sky, half behind the haze.
    px, py, pr = w * 0.22, h * 0.42, max(6.0, h * 0.16)
    d = np.hypot(xs - px, (ys - py) * 1.0)
    disc = d < pr
    shade = np.clip((xs - px + (ys - py) * 0.4) / pr, -1, 1)
    planet = np.stack([0x6A + 0x30 * shade, 0x4A + 0x20 * shade, 0x7A + 0x18 * shade], axis=-1)
    dither = BAYER4[ys % 4, xs % 4]
    planet = np.floor(planet / 12 + dither[..., None]) * 12
    img[disc] = planet[disc]
    # The ring: a tilted ellipse band whose far half passes behind the disc.
    tilt = math.radians(-16)
    u = (xs - px) * math.cos(tilt) - (ys - py) * math.sin(tilt)
    v = (xs - px) * math.sin(tilt) + (ys - py) * math.cos(tilt)
    e = np.hypot(u / (pr * 1.75), v / (pr * 0.42))
    ring = (e > 0.86) & (e < 1.0) & ~(disc & (v < 0))
    img[ring] = (0xD8, 0xA0, 0x8A)
    img[ring & (e > 0.95)] = (0x9A, 0x6A, 0x70)

    # Three layers of mesas, the nearest darkest; the top edge of each catches the dusk.
    layers = [
        (0.70, 0.05, [(w / 1.3, 1.0), (w / 3.1, 0.5), (w / 7.0, 0.25)], (0x3A, 0x22, 0x44), 3),
        (0.78, 0.06, [(w / 1.7, 1.0), (w / 4.3, 0.45), (w / 9.0, 0.2)], (0x22, 0x16, 0x30), 2),
        (0.88, 0.05, [(w / 1.1, 1.0), (w / 2.6, 0.5), (w / 6.0, 0.3)], (0x0E, 0x0B, 0x18), 2),
    ]
    for base, amp, waves, colour, step in layers:
        line = mesa(ridge(w, rng, base * h, amp * h, waves), step)
        below = ys >= line[xs]
        img[below] = colour
        edge = (ys >= line[xs]) & (ys < line[xs] + 1)
        img[edge] = blend(colour, ACCENT, 0.35)

    # Floating islands: a grassy top over rock that tapers with a ragged underside.
    for cx, cy, half in [(0.80, 0.50, 0.07), (0.90, 0.36, 0.04), (0.47, 0.56, 0.035)]:
        cx, cy, half = cx * w, cy * h, max(3.0, half * w)
        across = np.abs(xs - cx)
        top = across <= half
        ragged = rng.integers(0, 3, size=w)[xs]
        depth = (half - across) * 0.8 + ragged
        rock = top & (ys >= cy) & (ys <= cy + depth)
        img[rock] = (0x1C, 0x15, 0x2A)
        img[rock & (xs < cx - half * 0.3) & (ys > cy + 1)] = (0x2A, 0x1E, 0x3A)
        img[top & (ys >= cy) & (ys < cy + 2)] = (0x2E, 0x5A, 0x4A)
        img[top & (ys >= cy) & (ys < cy + 1)] = (0x5C, 0x9A, 0x6A)

    # The airship, with a lit gondola and its engine's flame.
    sx, sy = int(ship_at[0] * w), int(ship_at[1] * h)
    for r, line in enumerate(AIRSHIP):
        for c, ch in enumerate(line):
            if ch == ".":
                continue
            for dy in range(ship_scale):
                for dx in range(ship_scale):
                    y, x = sy + r * ship_scale + dy, sx + c * ship_scale + dx
                    if 0 <= y < h and 0 <= x < w:
                        img[y, x] = AIRSHIP_COLOURS[ch]
    return img


def scene_picture(width, height, scale, seed, **kwargs):
    """The scene at width x height pixels, cells of scale x scale, cropped to the centre."""
    cw, ch = -(-width // scale), -(-height // scale)
    cells = np.clip(draw_scene(cw, ch, seed, **kwargs), 0, 255).astype(np.uint8)
    image = Image.fromarray(cells, "RGB").resize((cw * scale, ch * scale), Image.NEAREST)
    left, top = (cw * scale - width) // 2, (ch * scale - height) // 2
    return image.crop((left, top, left + width, top + height))


def with_logo(picture, box_width, centre_x, centre_y):
    """Puts the word mark on the picture at a whole-number scale, with a hard shadow."""
    scale = max(1, box_width // 36)
    logo = cells_image(logo_cells(), 36, 20, scale)
    shadow = Image.new("RGBA", logo.size, (0, 0, 0, 0))
    shadow.paste((0, 0, 0, 140), mask=logo.split()[3])
    x, y = int(centre_x - logo.width / 2), int(centre_y - logo.height / 2)
    out = picture.convert("RGBA")
    out.alpha_composite(shadow, (x + scale // 2, y + scale // 2))
    out.alpha_composite(logo, (x, y))
    return out.convert("RGB")


def darken_bottom(picture, start, strength):
    """A vertical fade to the page's background colour, so a logo on top stays legible."""
    arr = np.asarray(picture).astype(float)
    h = arr.shape[0]
    t = np.clip((np.arange(h) / h - start) / (1 - start), 0, 1)[:, None, None] * strength
    arr = arr * (1 - t) + np.array([5, 6, 13]) * t
    return Image.fromarray(arr.astype(np.uint8), "RGB")


# ---------------------------------------------------------------------------------------------


def write(path, data):
    full = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    tmp = full + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, full)
    print("%-34s %7d bytes" % (path, len(data)))


def jpeg(image, progressive=False, quality=90):
    out = io.BytesIO()
    image.save(out, "JPEG", quality=quality, progressive=progressive, optimize=True)
    return out.getvalue()


def png(image):
    out = io.BytesIO()
    image.save(out, "PNG", optimize=True)
    return out.getvalue()


def blurred_copy_css(bg_jpeg):
    """The panel's see-through, written into ui/style.css: bg.jpg blurred by 6 px as the window
    shows it at 1000 x 620 (the picture drawn at about 0.81 of its size, so 7.4 of its pixels),
    kept at a quarter of its size, where nothing sharp is left to lose. Drawn once here, the
    panel repaints with no filter to run."""
    image = Image.open(io.BytesIO(bg_jpeg)).convert("RGB").filter(ImageFilter.GaussianBlur(7.4))
    small = image.resize((image.width // 4, image.height // 4), Image.BOX)
    data = base64.b64encode(jpeg(small, quality=80)).decode()
    path = os.path.join(ROOT, "ui/style.css")
    with open(path, newline="") as f:
        css = f.read()
    css, count = re.subn(r'--blurred: url\("data:image/jpeg;base64,[A-Za-z0-9+/=]*"\);',
                         '--blurred: url("data:image/jpeg;base64,%s");' % data, css)
    if count != 1:
        sys.exit("ui/style.css has no one place for the blurred background")
    return css.encode()


def main():
    logo, icon = logo_cells(), icon_cells()
    if len(logo) != 155:
        sys.exit("the word mark has %d cells, it must have 155" % len(logo))

    write("ui/logo.svg", svg_of(logo, 36, 20, 1).encode())
    write("ui/icon.svg", svg_of(icon, 16, 16, 4).encode())
    bg = jpeg(scene_picture(1400, 788, 4, seed=7), progressive=True, quality=85)
    write("ui/bg.jpg", bg)
    write("ui/style.css", blurred_copy_css(bg))

    portrait = scene_picture(600, 900, 4, seed=11, ship_at=(0.30, 0.18))
    portrait = with_logo(darken_bottom(portrait, 0.55, 0.8), 480, 300, 700)
    write("assets/steam/library_600x900.jpg", jpeg(portrait))

    header = scene_picture(920, 430, 4, seed=7, ship_at=(0.66, 0.12))
    header = with_logo(darken_bottom(header, 0.45, 0.55), 400, 250, 250)
    write("assets/steam/header_920x430.jpg", jpeg(header))

    write("assets/steam/hero_1920x620.jpg", jpeg(scene_picture(1920, 620, 4, seed=7, ship_at=(0.64, 0.16))))
    logo_png = Image.new("RGBA", (1080, 600), (0, 0, 0, 0))
    mark = cells_image(logo, 36, 20, 28)
    logo_png.alpha_composite(mark, ((1080 - mark.width) // 2, (600 - mark.height) // 2))
    write("assets/steam/logo_1080x600.png", png(logo_png))
    write("assets/steam/icon_512x512.png", png(cells_image(icon, 16, 16, 32)))

    for size in (32, 64, 128, 256):
        write("assets/icons/icon-%d.png" % size, png(cells_image(icon, 16, 16, size // 16)))


if __name__ == "__main__":
    main()
