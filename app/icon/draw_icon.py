#!/usr/bin/env python3
"""Draws pebits' icon at each size Windows asks for, as PNG files: DIR/icon-SIZE.png.

Usage: draw_icon.py DIR

The icon is a tile cut in two: "32" in white on blue above, "64" in white on orange below.
The digits are a 3x5 pixel font scaled by a whole number of pixels at each size, so that every
stroke lands on the pixel grid and the 16 px icon stays sharp. Only the tile's rounded corners
are smoothed. Python's standard library alone; the PNGs carry no time, so they are reproducible.
"""
import struct
import sys
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
BLUE = (0x1D, 0x5B, 0xD0)
ORANGE = (0xD2, 0x4A, 0x0B)
WHITE = (0xFF, 0xFF, 0xFF)

GLYPHS = {
    "2": ("###", "..#", "###", "#..", "###"),
    "3": ("###", "..#", "###", "..#", "###"),
    "4": ("#.#", "#.#", "###", "..#", "..#"),
    "6": ("###", "#..", "###", "#.#", "###"),
}


def corner_coverage(x, y, size, radius):
    """How much of pixel (x, y) lies inside the tile with rounded corners (4x4 samples)."""
    inside = 0
    for sy in range(4):
        for sx in range(4):
            px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
            cx = min(max(px, radius), size - radius)
            cy = min(max(py, radius), size - radius)
            inside += (px - cx) ** 2 + (py - cy) ** 2 <= radius * radius
    return inside / 16


def draw(size):
    """The icon at `size` pixels, as rows of RGBA tuples."""
    unit = max(1, int(size / 16 + 0.5))          # one font pixel, in screen pixels
    radius = size * 2.5 / 16
    pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for y in range(size):
        colour = BLUE if y < size // 2 else ORANGE
        for x in range(size):
            alpha = corner_coverage(x, y, size, radius)
            if alpha > 0:
                pixels[y][x] = colour + (round(255 * alpha),)
    width = 8 * unit                              # two glyphs of 3 with a gap of 2
    left = (size - width) // 2
    top = (size // 2 - 5 * unit) // 2
    for text, y0 in (("32", top), ("64", size - 5 * unit - top)):
        for index, char in enumerate(text):
            x0 = left + index * 5 * unit
            for row, line in enumerate(GLYPHS[char]):
                for col, cell in enumerate(line):
                    if cell != "#":
                        continue
                    for y in range(y0 + row * unit, y0 + (row + 1) * unit):
                        for x in range(x0 + col * unit, x0 + (col + 1) * unit):
                            pixels[y][x] = WHITE + (255,)
    return pixels


def png(pixels):
    """An RGBA PNG of `pixels`, with no chunks beyond the image's own."""
    height, width = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + bytes(value for pixel in row for value in pixel) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.split("\n\n")[1])
    for size in SIZES:
        with open(f"{sys.argv[1]}/icon-{size}.png", "wb") as out:
            out.write(png(draw(size)))


if __name__ == "__main__":
    main()
