#!/usr/bin/python3
"""Draws Vistrel's own pictures. This script is their source; its outputs are
committed beside it, so the build embeds them without needing Python:

    res/toolbar.bmp   256 x 32, 4 bits: the eight toolbar images in button order
    res/vistrel.ico   32 x 32 and 16 x 16, 4 bits each, with a transparency mask
    res/splash.bmp    300 x 175, 4 bits: the start-up picture
    res/icons/hicolor/NxN/apps/vistrel.png
                      the icon for the desktop at 16 to 256 pixels, with
                      transparency (installed with the program)

All use the classic 16-colour Windows palette. Pillow writes neither 4-bit
BMPs nor 4-bit icons, so the files are put together here byte by byte.

After changing a picture, re-run (from anywhere)

    /usr/bin/python3 res/draw/draw_pictures.py [--preview FOLDER] [--out FOLDER]

which needs Debian's python3-pil and fonts-dejavu-core (scripts/setup-tests installs
both). --preview also writes enlarged PNGs into FOLDER to look at; --out puts
the files elsewhere than res/. Commit the script together with the
files: the output is the same on every run, and a test holds the committed
files to it.
"""

import argparse
import io
import math
import os
import struct
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFont

RES = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
FONTS = "/usr/share/fonts/truetype/dejavu"

# The classic 16-colour Windows palette, by index.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)
FACE = SILVER  # the button face behind every toolbar image
FLAT_PALETTE = [c for rgb in PALETTE for c in rgb]


# ---------------------------------------------------------------- masks ---
# Shapes are drawn as masks first (Pillow draws them without smoothing), so
# that a filled shape and its one-pixel outline come out crisp.

class Canvas:
    """A palette picture painted through masks."""

    def __init__(self, width, height, background):
        self.size = (width, height)
        self.image = Image.new("P", self.size, background)
        self.image.putpalette(FLAT_PALETTE)

    def mask(self, draw):
        """A mask holding what `draw(ImageDraw)` paints with 255."""
        mask = Image.new("L", self.size, 0)
        draw(ImageDraw.Draw(mask))
        return mask

    def rect(self, box):
        return self.mask(lambda d: d.rectangle(box, fill=255))

    def ellipse(self, box):
        return self.mask(lambda d: d.ellipse(box, fill=255))

    def polygon(self, points):
        return self.mask(lambda d: d.polygon(points, fill=255))

    def fill(self, mask, colour):
        self.image.paste(colour, (0, 0) + self.size, mask)

    def outlined(self, mask, colour, outline=BLACK):
        self.fill(grow(mask), outline)
        self.fill(mask, colour)

    def dot(self, x, y, colour):
        self.image.putpixel((x, y), colour)


def grow(mask):
    """The mask and its four-way neighbours: the shape one pixel larger."""
    grown = mask.copy()
    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        shifted = Image.new("L", mask.size, 0)
        shifted.paste(mask, (dx, dy))
        grown = ImageChops.lighter(grown, shifted)
    return grown


def union(*masks):
    result = masks[0]
    for m in masks[1:]:
        result = ImageChops.lighter(result, m)
    return result


def minus(a, b):
    return ImageChops.subtract(a, b)


def circle(cx, cy, r):
    """The box of a circle of diameter 2r centred on the pixel corner (cx, cy)."""
    return [cx - r, cy - r, cx + r - 1, cy + r - 1]


# A 3-pixel-wide font for the word under the gear: the capital 5 rows high,
# small letters 4, the g one row below them.
TINY = {
    "S": ["###", "#..", "###", "..#", "###", "..."],
    "e": ["...", ".#.", "#.#", "##.", ".##", "..."],
    "t": [".#.", "###", ".#.", ".#.", "..#", "..."],
    "i": ["#", ".", "#", "#", "#", "."],
    "n": ["...", "##.", "#.#", "#.#", "#.#", "..."],
    "g": ["...", ".##", "#.#", ".##", "..#", "##."],
    "s": ["...", ".##", "##.", "..#", "##.", "..."],
}


def tiny_width(text):
    return sum(len(TINY[ch][0]) + 1 for ch in text) - 1


def tiny_text(c, text, x, y, colour):
    for ch in text:
        rows = TINY[ch]
        for dy, row in enumerate(rows):
            for dx, bit in enumerate(row):
                if bit == "#":
                    c.dot(x + dx, y + dy, colour)
        x += len(rows[0]) + 1


# --------------------------------------------------------------- toolbar ---

def photo_camera(c):
    body = c.mask(lambda d: d.rounded_rectangle([3, 10, 28, 26], 2, fill=255))
    button = c.rect([5, 8, 8, 9])
    c.outlined(union(body, c.rect([11, 6, 20, 10]), button), GREY)
    c.fill(button, RED)
    c.fill(c.rect([4, 11, 27, 11]), SILVER)
    c.fill(c.rect([23, 13, 26, 14]), WHITE)  # the flash
    c.outlined(c.ellipse(circle(16, 18, 7)), SILVER)
    c.outlined(c.ellipse(circle(16, 18, 4)), BLUE, NAVY)
    for x, y in ((14, 16), (15, 16), (14, 17)):
        c.dot(x, y, WHITE)


def floppy_disk(c):
    c.outlined(c.polygon([(4, 3), (25, 3), (28, 6), (28, 28), (4, 28)]), NAVY)
    c.outlined(c.rect([10, 3, 22, 11]), SILVER)  # the metal shutter
    c.fill(c.rect([18, 5, 20, 9]), NAVY)
    c.outlined(c.rect([8, 16, 24, 28]), WHITE)  # the label
    for y in (19, 22, 25):
        c.fill(c.rect([10, y, 22, y]), BLUE)
    c.fill(c.rect([5, 25, 6, 26]), BLACK)


def gear(c, cx, cy):
    def teeth(d):
        for k in range(8):
            ux, uy = math.cos(k * math.pi / 4), math.sin(k * math.pi / 4)
            d.polygon([(cx + ux * r - uy * w, cy + uy * r + ux * w)
                       for r, w in ((5.5, 2.4), (10.4, 1.9), (10.4, -1.9), (5.5, -2.4))],
                      fill=255)
        d.ellipse([cx - 8, cy - 8, cx + 8, cy + 8], fill=255)

    hole = c.ellipse([cx - 3, cy - 3, cx + 3, cy + 3])
    c.outlined(minus(c.mask(teeth), grow(hole)), GREY)
    c.fill(hole, FACE)


def spanner(c):
    handle = c.mask(lambda d: d.line([(7, 20), (20, 7)], fill=255, width=3))
    head = c.ellipse([18, 1, 27, 10])
    jaw = union(c.polygon([(22, 6), (25, 3), (29, 7), (26, 10)]),
                c.polygon([(23, 5), (26, 2), (30, 6), (27, 9)]))
    ring, ring_hole = c.ellipse([3, 17, 10, 24]), c.ellipse([5, 19, 8, 22])
    c.outlined(minus(minus(union(handle, head, ring), jaw), ring_hole), WHITE)


def settings(c):
    gear(c, 13, 12)
    spanner(c)
    tiny_text(c, "Settings", (32 - tiny_width("Settings")) // 2, 26, BLACK)


def movie_camera(c):
    c.outlined(union(c.ellipse(circle(8, 8, 6)), c.ellipse(circle(19, 8, 6))), GREY)
    for x in (8, 19):  # the reels' hubs and holes
        c.fill(c.ellipse(circle(x, 8, 2)), SILVER)
        for hx, hy in ((x - 4, 7), (x + 3, 7), (x - 1, 4), (x - 1, 11)):
            c.fill(c.rect([hx, hy, hx + 1, hy + 1]), BLACK)
    body = c.rect([2, 14, 22, 27])
    lens = c.polygon([(22, 18), (29, 14), (29, 27), (22, 23)])
    c.outlined(union(body, lens), NAVY)
    c.fill(c.rect([4, 16, 20, 16]), BLUE)
    c.fill(c.rect([5, 19, 8, 21]), RED)
    c.fill(c.rect([24, 18, 27, 23]), GREY)


def record_dot(c):
    c.outlined(c.ellipse(circle(16, 16, 10)), RED, MAROON)
    for x, y in ((11, 10), (12, 10), (10, 11), (10, 12), (11, 11)):
        c.dot(x, y, WHITE)


def pause_bars(c):
    c.outlined(union(c.rect([8, 7, 13, 24]), c.rect([18, 7, 23, 24])), NAVY)


def stop_square(c):
    c.outlined(c.rect([8, 8, 23, 23]), NAVY)


def question_mark(c):
    font = ImageFont.truetype(os.path.join(FONTS, "DejaVuSans-Bold.ttf"), 30)

    def glyph(d):
        d.fontmode = "1"  # whole pixels, no smoothing
        left, top, right, bottom = d.textbbox((0, 0), "?", font=font)
        at = ((32 - (right - left)) // 2 - left, (32 - (bottom - top)) // 2 - top)
        d.text(at, "?", font=font, fill=255)

    c.outlined(c.mask(glyph), YELLOW)


TOOLBAR = [photo_camera, floppy_disk, settings, movie_camera,
           record_dot, pause_bars, stop_square, question_mark]


def toolbar():
    strip = Canvas(32 * len(TOOLBAR), 32, FACE)
    for i, draw in enumerate(TOOLBAR):
        cell = Canvas(32, 32, FACE)
        draw(cell)
        strip.image.paste(cell.image, (32 * i, 0))
    return strip.image


# ------------------------------------------------------------------ icon ---

# A disc's rainbow sheen: two opposite wedges of (start angle, span, colour).
SHEEN = [(195, 15, AQUA), (210, 15, FUCHSIA), (225, 15, YELLOW),
         (15, 15, AQUA), (30, 15, FUCHSIA), (45, 15, YELLOW)]


def film_strip(c, box, hole, step):
    """A vertical strip of film: black, sprocket holes down both edges,
    frames between them."""
    x0, y0, x1, y1 = box
    c.fill(c.rect(box), BLACK)
    for y in range(y0 + 1, y1 - hole + 1, step):
        for x in (x0 + 1, x1 - hole):
            c.fill(c.rect([x, y, x + hole - 1, y + hole - 1]), WHITE)
    frame = step * 2
    for y in range(y0 + 2, y1 - frame + 2, frame):
        c.fill(c.rect([x0 + hole + 2, y, x1 - hole - 2, y + frame - 2]), AQUA)


def disc(c, cx, cy, r, label, hole, sheen):
    """An optical disc: silver with a rainbow sheen, a white label ring and a
    centre hole. Returns the masks of the disc and of its hole."""
    whole = c.ellipse(circle(cx, cy, r))
    c.outlined(whole, SILVER, GREY)
    rim = 1 if label > 2 else 0  # small discs have no room for a grey rim
    inner = c.ellipse(circle(cx, cy, label + rim))
    for start, span, colour in sheen:
        wedge = c.mask(lambda d: d.pieslice(circle(cx, cy, r - 1), start, start + span, fill=255))
        c.fill(minus(wedge, inner), colour)
    ring = c.ellipse(circle(cx, cy, label))
    if rim:
        c.outlined(ring, WHITE, GREY)
    else:
        c.fill(ring, WHITE)
    return whole, c.ellipse(circle(cx, cy, hole))


def icon_picture(size):
    """The icon at `size`, and its opacity (255 where it covers)."""
    c = Canvas(size, size, BLACK)
    if size == 16:
        strip = [0, 0, 7, 15]
        film_strip(c, strip, 1, 2)
        covered, hole = disc(c, 11, 9, 4, 2, 1, [(200, 45, AQUA), (20, 45, YELLOW)])
    else:
        # The 32-pixel drawing, its measures scaled to `size`.
        def scaled(v):
            return round(v * size / 32)
        strip = [scaled(1), scaled(1), scaled(13) - 1, scaled(31) - 1]
        film_strip(c, strip, max(2, scaled(2)), max(4, scaled(4)))
        covered, hole = disc(c, scaled(21), scaled(17), scaled(10), scaled(4), scaled(2), SHEEN)
    opaque = minus(union(c.rect(strip), grow(covered)), hole)
    # Black under the mask, so the screen shows through unchanged.
    c.fill(ImageChops.invert(opaque), BLACK)
    return c.image, opaque


# ---------------------------------------------------------------- splash ---

def splash():
    width, height = 300, 175
    rgb = Image.new("RGB", (width, height), PALETTE[WHITE])
    d = ImageDraw.Draw(rgb)
    # The picture is one frame of film: sprocket bands above and below.
    band = 18
    for y0 in (0, height - band):
        d.rectangle([0, y0, width - 1, y0 + band - 1], fill=PALETTE[BLACK])
        for x in range(7, width, 18):
            d.rounded_rectangle([x, y0 + 6, x + 8, y0 + 11], 1, fill=PALETTE[WHITE])
    d.rectangle([0, band, width - 1, height - band - 1], outline=PALETTE[BLACK])

    # An optical disc on the left.
    cx, cy, r = 58, height // 2, 44
    d.ellipse(circle(cx, cy, r + 1), fill=PALETTE[GREY])
    d.ellipse(circle(cx, cy, r), fill=PALETTE[SILVER])
    for start, span, colour in SHEEN:
        d.pieslice(circle(cx, cy, r - 3), start, start + span, fill=PALETTE[colour])
    for radius, colour in ((18, GREY), (17, WHITE), (8, GREY), (7, WHITE)):
        d.ellipse(circle(cx, cy, radius), fill=PALETTE[colour])

    # The name, what the program does, and its version.
    left = 116
    bold = os.path.join(FONTS, "DejaVuSans-Bold.ttf")
    book = os.path.join(FONTS, "DejaVuSans.ttf")
    d.text((left - 2, 38), "Vistrel", font=ImageFont.truetype(bold, 40), fill=PALETTE[NAVY])
    d.rectangle([left, 89, width - 16, 90], fill=PALETTE[RED])
    d.ellipse(circle(width - 13, 90, 3), fill=PALETTE[RED])
    d.text((left, 99), "Screen and sound recorder", font=ImageFont.truetype(book, 13),
           fill=PALETTE[BLACK])
    d.text((left, 122), "Version 2.0", font=ImageFont.truetype(book, 12), fill=PALETTE[GREY])
    return to_palette(rgb)


def to_palette(rgb):
    """Each pixel to its nearest palette colour. No dithering: the smoothed
    edges of the text become a clean step or two, not a speckled smear."""
    palette = Image.new("P", (1, 1))
    # Pillow wants 256 entries; the sixteen repeated keep index i and i % 16
    # the same colour.
    palette.putpalette(FLAT_PALETTE * 16)
    mapped = rgb.quantize(palette=palette, dither=Image.Dither.NONE)
    out = Image.frombytes("P", mapped.size, bytes(i % 16 for i in mapped.tobytes()))
    out.putpalette(FLAT_PALETTE)
    return out


# --------------------------------------------------------------- writers ---

def palette_bytes():
    return b"".join(struct.pack("<4B", b, g, r, 0) for r, g, b in PALETTE)


def rows_4bit(image):
    """4-bit rows, bottom row first, each padded to a multiple of 4 bytes."""
    width, height = image.size
    stride = (width * 4 + 31) // 32 * 4
    px = image.load()
    out = bytearray()
    for y in reversed(range(height)):
        row = bytearray(stride)
        for x in range(width):
            index = px[x, y]
            assert 0 <= index < 16, "a colour outside the 16-colour palette"
            row[x // 2] |= index << (4 if x % 2 == 0 else 0)
        out += row
    return bytes(out)


def rows_mask(opaque):
    """1-bit AND mask, bottom row first: 1 where the screen shows through."""
    width, height = opaque.size
    stride = (width + 31) // 32 * 4
    px = opaque.load()
    out = bytearray()
    for y in reversed(range(height)):
        row = bytearray(stride)
        for x in range(width):
            if px[x, y] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def info_header(width, height, image_size):
    """BITMAPINFOHEADER: 4 bits per pixel, BI_RGB, 16 colours used."""
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, image_size, 2835, 2835, 16, 0)


def bmp_4bit(image):
    pixels = rows_4bit(image)
    offset = 14 + 40 + 64
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info_header(*image.size, len(pixels)) + palette_bytes() + pixels


def ico_4bit(pictures):
    """An icon file of 4-bit images, each with its AND mask."""
    bodies = []
    for image, opaque in pictures:
        width, height = image.size
        xor, mask = rows_4bit(image), rows_mask(opaque)
        # The height counts both halves, colour and mask.
        bodies.append(info_header(width, height * 2, len(xor) + len(mask)) +
                      palette_bytes() + xor + mask)
    out = struct.pack("<HHH", 0, 1, len(pictures))
    offset = 6 + 16 * len(pictures)
    for (image, _), body in zip(pictures, bodies):
        width, height = image.size
        out += struct.pack("<BBBBHHII", width, height, 16, 0, 1, 4, len(body), offset)
        offset += len(body)
    return out + b"".join(bodies)


# The desktop's icon sizes (the hicolor theme's, 16 to 256).
DESKTOP_ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def png_with_alpha(image, opaque):
    """PNG bytes of the picture, transparent where it does not cover."""
    shown = image.convert("RGBA")
    shown.putalpha(opaque)
    out = io.BytesIO()
    shown.save(out, "PNG", optimize=False)
    return out.getvalue()


def write(folder, name, data):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    print(f"{path}: {len(data)} bytes")


def preview(folder, name, image, scale):
    """A PNG enlarged without smoothing, to look at the pixels."""
    big = image.convert("RGBA").resize((image.size[0] * scale, image.size[1] * scale),
                                       Image.NEAREST)
    big.save(os.path.join(folder, name + ".png"))


def main():
    parser = argparse.ArgumentParser(description="Draws Vistrel's pictures.")
    parser.add_argument("--out", default=RES, help="where the files go (res/)")
    parser.add_argument("--preview", metavar="FOLDER", help="also write enlarged PNGs here")
    args = parser.parse_args()
    strip, start_up = toolbar(), splash()
    icons = [icon_picture(32), icon_picture(16)]
    write(args.out, "toolbar.bmp", bmp_4bit(strip))
    write(args.out, "vistrel.ico", ico_4bit(icons))
    write(args.out, "splash.bmp", bmp_4bit(start_up))
    for size in DESKTOP_ICON_SIZES:
        write(args.out, f"icons/hicolor/{size}x{size}/apps/vistrel.png",
              png_with_alpha(*icon_picture(size)))
    if args.preview:
        os.makedirs(args.preview, exist_ok=True)
        preview(args.preview, "toolbar", strip, 4)
        preview(args.preview, "splash", start_up, 2)
        for image, opaque in icons:
            shown = image.convert("RGBA")
            shown.putalpha(opaque)
            preview(args.preview, f"icon{image.size[0]}", shown, 128 // image.size[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
