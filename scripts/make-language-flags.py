#!/usr/bin/env python3
"""Writes the 16x16 pictures (lang.bmp) of the shipped languages.

The language list draws black pixels as transparent, so the pictures avoid pure black.
Run from the repository root: scripts/make-language-flags.py
"""
import struct

SIZE = 16
WHITE, RED, BLUE = (250, 250, 250), (200, 30, 40), (30, 50, 140)
DARK, GOLD, CLEAR = (40, 40, 40), (250, 200, 20), (0, 0, 0)


def english(x, y):
    # Seven stripes with a blue corner, inside a one-pixel transparent frame.
    if x in (0, SIZE - 1) or y in (0, 1, SIZE - 2, SIZE - 1):
        return CLEAR
    if x < 8 and y < 8:
        return WHITE if (x + y) % 3 == 0 else BLUE
    return RED if ((y - 2) // 2) % 2 == 0 else WHITE


def german(x, y):
    if x in (0, SIZE - 1) or y in (0, 1, SIZE - 2, SIZE - 1):
        return CLEAR
    band = (y - 2) * 3 // (SIZE - 4)
    return (DARK, RED, GOLD)[band]


def bitmap(pixel):
    rows = []
    for y in range(SIZE - 1, -1, -1):  # bottom-up rows
        row = b"".join(bytes((b, g, r)) for (r, g, b) in (pixel(x, y) for x in range(SIZE)))
        rows.append(row)  # 48 bytes: already a multiple of 4
    data = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
    return head + info + data


for folder, pixel in (("1033", english), ("1031", german)):
    with open(f"resources/{folder}/lang.bmp", "wb") as f:
        f.write(bitmap(pixel))
