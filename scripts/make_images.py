#!/usr/bin/env python3
"""Draws a program's icons (and the monitor's panel background) into OUTPUT_DIR at build time.

make_images.py OUTPUT_DIR [monitor|settings]   (monitor when not named)

monitor:
  tagmon.ico: one 32 x 32 image, 32 bits per pixel (a tag sending radio waves).
  panel_background.bmp: 465 x 230, 24 bits per pixel. The panel stretches it behind black
  text, so it stays pale: a cool gradient with faint rings spreading from a corner.
settings:
  readercfg.ico (32 x 32) and readercfg_small.ico (16 x 16), 32 bits per pixel: a serial
  connector with its pins on a green tile.
Standard library only, so the build needs nothing beyond python3.
"""
import math
import struct
import sys
from pathlib import Path

ICON_SIZE = 32
BACKGROUND_WIDTH, BACKGROUND_HEIGHT = 465, 230


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def tile_coverage(x, y):
    """1 inside the icon's rounded tile, in the 32-unit drawing space."""
    inset, radius = 1.0, 6.0
    # Rounded square: distance outside the inner rectangle, compared with the corner radius.
    dx = max(inset + radius - x, 0.0, x - (ICON_SIZE - inset - radius))
    dy = max(inset + radius - y, 0.0, y - (ICON_SIZE - inset - radius))
    return 1.0 if math.hypot(dx, dy) <= radius else 0.0


def waves_ink(x, y):
    """The tag: a dot near the lower left; the waves: three quarter rings opening to the upper right."""
    cx, cy = 9.0, 23.0
    r = math.hypot(x - cx, y - cy)
    ink = 1.0 if r <= 3.2 else 0.0
    if x >= cx and y <= cy:
        for ring in (8.0, 13.5, 19.0):
            if abs(r - ring) <= 1.3:
                ink = 1.0
    return ink


def connector_ink(x, y):
    """A nine-pin serial connector seen from the front: a trapezoid rim and two rows of pins."""
    top, bottom, half_top, half_bottom, rim = 9.0, 23.0, 12.0, 8.5, 1.7

    def half_width(v):
        t = min(max((v - top) / (bottom - top), 0.0), 1.0)
        return half_top + (half_bottom - half_top) * t

    outer = top - rim <= y <= bottom + rim and abs(x - 16.0) <= half_width(y) + rim
    inner = top <= y <= bottom and abs(x - 16.0) <= half_width(y)
    if outer and not inner:
        return 1.0
    pins = [(10.0 + 3.0 * k, 13.5) for k in range(5)] + [(11.5 + 3.0 * k, 18.5) for k in range(4)]
    return 1.0 if inner and any(math.hypot(x - px, y - py) <= 1.2 for px, py in pins) else 0.0


ICON_STYLES = {
    "waves": (((0x2B, 0xA3, 0xDB), (0x17, 0x5C, 0xA8)), waves_ink),
    "connector": (((0x3C, 0xB3, 0x71), (0x1E, 0x7A, 0x4A)), connector_ink),
}


def icon_pixels(size, style):
    """Rows top to bottom of (b, g, r, a), four by four supersampled for smooth edges."""
    (top, bottom), ink_at = ICON_STYLES[style]
    scale = ICON_SIZE / size
    samples = [(i + 0.5) / 4 for i in range(4)]
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            tile = ink = 0.0
            for sy in samples:
                for sx in samples:
                    u, v = (x + sx) * scale, (y + sy) * scale
                    t = tile_coverage(u, v)
                    tile += t / 16
                    ink += t * ink_at(u, v) / 16
            base = mix(top, bottom, y / (size - 1))
            colour = mix(base, (255, 255, 255), ink / tile if tile else 0.0)
            row.append((colour[2], colour[1], colour[0], round(255 * tile)))
        rows.append(row)
    return rows


def write_icon(path, size=ICON_SIZE, style="waves"):
    rows = icon_pixels(size, style)
    xor = b"".join(bytes(p) for row in reversed(rows) for p in row)
    # AND mask rows are padded to 32 bits; a set bit marks a fully transparent pixel.
    mask = b""
    for row in reversed(rows):
        bits = 0
        for x, p in enumerate(row):
            if p[3] == 0:
                bits |= 1 << (31 - x)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    path.write_bytes(directory + entry + image)


def background_pixel(x, y):
    top, bottom = (0xF7, 0xFA, 0xFD), (0xE4, 0xEC, 0xF5)
    colour = mix(top, bottom, y / (BACKGROUND_HEIGHT - 1))
    # Rings every 26 pixels around the lower left corner, fading with distance.
    r = math.hypot(x + 40, BACKGROUND_HEIGHT + 20 - y)
    ring = max(0.0, 1.0 - abs((r % 26.0) - 13.0) / 1.6)
    fade = max(0.0, 1.0 - r / 520.0)
    colour = mix(colour, (0xB8, 0xCF, 0xE8), 0.55 * ring * fade)
    # A soft light band from the upper right keeps the grid side brightest.
    glow = max(0.0, 1.0 - math.hypot(x - BACKGROUND_WIDTH, y) / 380.0)
    return mix(colour, (255, 255, 255), 0.5 * glow)


def write_background(path):
    stride = (BACKGROUND_WIDTH * 3 + 3) & ~3
    pixels = bytearray()
    for y in reversed(range(BACKGROUND_HEIGHT)):  # bottom-up rows
        row = bytearray()
        for x in range(BACKGROUND_WIDTH):
            r, g, b = background_pixel(x, y)
            row += bytes((b, g, r))
        pixels += row + bytes(stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, BACKGROUND_WIDTH, BACKGROUND_HEIGHT, 1, 24, 0,
                       len(pixels), 2835, 2835, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    path.write_bytes(file_header + info + pixels)


def main():
    if len(sys.argv) not in (2, 3) or sys.argv[2:] not in ([], ["monitor"], ["settings"]):
        sys.exit("usage: make_images.py OUTPUT_DIR [monitor|settings]")
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    if sys.argv[2:] == ["settings"]:
        write_icon(out / "readercfg.ico", 32, "connector")
        write_icon(out / "readercfg_small.ico", 16, "connector")
        return
    write_icon(out / "tagmon.ico")
    write_background(out / "panel_background.bmp")


if __name__ == "__main__":
    main()
