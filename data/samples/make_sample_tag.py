#!/usr/bin/env python3
"""Draws the sample tag that `make run` prints: a 50 x 25 mm tag at 600 dpi with a rounded
frame, a word in block letters, a bar pattern and a grey ramp that the printer's threshold cuts
in half. Standard library only; writes sample_tag.png beside this script."""
import os
import struct
import zlib

W, H = 1181, 591  # 50 x 25 mm at 600 dpi

FONT = {  # 5 x 7 block letters
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
}


def draw():
    px = [[255] * W for _ in range(H)]

    def rect(x0, y0, x1, y1, v=0):
        for y in range(max(0, y0), min(H, y1)):
            row = px[y]
            for x in range(max(0, x0), min(W, x1)):
                row[x] = v

    # Rounded frame, 12 px wide, corner radius 60.
    r, t = 60, 12
    for y in range(H):
        for x in range(W):
            cx = min(max(x, r), W - 1 - r)
            cy = min(max(y, r), H - 1 - r)
            d2 = (x - cx) ** 2 + (y - cy) ** 2
            if (r - t) ** 2 <= d2 <= r * r or (
                (x < t or x >= W - t) and r <= y < H - r) or (
                (y < t or y >= H - t) and r <= x < W - r):
                px[y][x] = 0
    # The word, 20 px a font dot.
    dot, x = 20, 150
    for ch in "LUMET":
        for gy, line in enumerate(FONT[ch]):
            for gx, bit in enumerate(line):
                if bit == "1":
                    rect(x + gx * dot, 90 + gy * dot, x + (gx + 1) * dot, 90 + (gy + 1) * dot)
        x += 6 * dot + 20
    # Bars of growing width.
    x, w = 150, 2
    while x < W - 150:
        rect(x, 300, x + w, 420)
        x += 2 * w + 4
        w = w % 14 + 2
    # A grey ramp: the left half inks, the right half does not.
    for y in range(450, 530):
        for x in range(150, W - 150):
            px[y][x] = int(255 * (x - 150) / (W - 301))
    return px


def write_png(path, px):
    raw = b"".join(b"\x00" + bytes(row) for row in px)

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 0, 0, 0, 0))  # 8-bit grey
    png += chunk(b"pHYs", struct.pack(">IIB", 23622, 23622, 1))  # 600 dpi
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    write_png(os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample_tag.png"), draw())
