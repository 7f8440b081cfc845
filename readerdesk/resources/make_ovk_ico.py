#!/usr/bin/env python3
"""Draws the ReaderDesk window icon and writes it as ovk.ico (and as ovk.png).

The icon is an identity card with a fingerprint over its lower right corner: one
32 x 32 image at 32 bits a pixel (BGRA with alpha, plus the 1-bit AND mask that the
ICO format still carries). Every pixel is the average of 4 x 4 samples, so the edges
are smooth. The same picture as a PNG is the desktop menu's icon (the hicolor icon theme
takes PNG only). Run it again after changing the picture and check in both files:

    python3 readerdesk/resources/make_ovk_ico.py readerdesk/resources/ovk.ico \
        readerdesk/resources/ovk.png
"""
import math
import struct
import sys
import zlib

SIZE = 32
SAMPLES = 4

CARD_FACE = (222, 235, 250, 255)
CARD_EDGE = (38, 84, 160, 255)
CARD_BAND = (38, 84, 160, 255)
PHOTO_BACK = (250, 252, 255, 255)
PERSON = (90, 110, 140, 255)
TEXT_LINE = (120, 140, 170, 255)
PRINT_BACK = (255, 255, 255, 255)
PRINT_RIDGE = (170, 30, 40, 255)
PRINT_RING = (120, 20, 30, 255)


def in_rounded_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def colour_at(x, y):
    """Colour of the picture at the point (x, y), in pixel units, top-left origin."""
    colour = None
    # The card, its border and the band along its top.
    if in_rounded_rect(x, y, 0.5, 4.5, 31.5, 26.5, 3.0):
        colour = CARD_EDGE
        if in_rounded_rect(x, y, 1.7, 5.7, 30.3, 25.3, 2.0):
            colour = CARD_BAND if y < 9.0 else CARD_FACE
    # Holder photo with a head-and-shoulders silhouette.
    if 3.5 <= x <= 11.5 and 11.0 <= y <= 22.5:
        colour = PHOTO_BACK
        if (x - 7.5) ** 2 + (y - 15.0) ** 2 <= 2.4 ** 2:
            colour = PERSON
        elif y >= 18.3 and ((x - 7.5) / 3.6) ** 2 + ((y - 22.5) / 4.0) ** 2 <= 1.0:
            colour = PERSON
    # Text lines beside the photo.
    for top, length in ((11.5, 11.0), (14.5, 9.0), (17.5, 5.0)):
        if 13.5 <= x <= 13.5 + length and top <= y <= top + 1.2:
            colour = TEXT_LINE
    # The fingerprint: a white disc with whorl ridges over the card's corner.
    dx, dy = x - 23.5, y - 22.5
    if dx * dx + dy * dy <= 8.4 ** 2:
        colour = PRINT_RING
        if dx * dx + dy * dy <= 7.6 ** 2:
            colour = PRINT_BACK
            angle = math.atan2(dy, dx)
            r = math.hypot(dx, dy / 1.25) + 0.35 * math.sin(2.0 * angle)
            if r < 6.6 and (r % 1.9) < 0.85 and not (r > 2.0 and -0.35 < angle < 0.25):
                colour = PRINT_RIDGE
    return colour


def render():
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    if c is None:
                        continue
                    a = c[3] / 255.0
                    acc[0] += c[0] * a
                    acc[1] += c[1] * a
                    acc[2] += c[2] * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha > 0:
                rgb = [round(acc[i] / acc[3]) for i in range(3)]
            else:
                rgb = [0, 0, 0]
            row.append((rgb[0], rgb[1], rgb[2], round(alpha * 255)))
        pixels.append(row)
    return pixels


def ico_bytes(pixels):
    xor = bytearray()
    for row in reversed(pixels):  # DIB rows run bottom-up
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask = bytearray()
    for row in reversed(pixels):
        bits = 0
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits |= 1 << (31 - x)
        mask += struct.pack(">I", bits)  # 32 pixels = one 4-byte row, no padding
    image_size = len(xor) + len(mask)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, image_size, 0, 0, 0, 0)
    image = header + xor + mask
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return icondir + entry + image


def png_bytes(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter type None
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: make_ovk_ico.py <output.ico> [<output.png>]")
    pixels = render()
    with open(sys.argv[1], "wb") as f:
        f.write(ico_bytes(pixels))
    if len(sys.argv) == 3:
        with open(sys.argv[2], "wb") as f:
            f.write(png_bytes(pixels))


if __name__ == "__main__":
    main()
