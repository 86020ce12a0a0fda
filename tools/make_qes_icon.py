#!/usr/bin/env python3
"""Draws the QES badge icon (70 x 66, 8-bit RGBA PNG) and prints it as base64.

Our own artwork: a blue rosette seal with a white check mark and two ribbon
tails, anti-aliased by 4 x 4 supersampling. Run it to regenerate the constant
in sigcard_platform_interface/src/engine/qes_icon.cpp.
"""
import base64
import math
import struct
import zlib

W, H, S = 70, 66, 4
BLUE = (23, 92, 196)
DARK = (14, 60, 140)
WHITE = (255, 255, 255)


def inside_rosette(x, y):
    cx, cy = 35.0, 27.0
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    angle = math.atan2(dy, dx)
    edge = 24.0 + 1.6 * math.cos(angle * 16)  # scalloped seal edge
    return r <= edge


def inside_ring(x, y):
    r = math.hypot(x - 35.0, y - 27.0)
    return 17.5 <= r <= 19.0


def inside_tail(x, y, left):
    # Two ribbon tails below the seal, each a quadrilateral with a notch.
    if left:
        poly = [(22, 40), (31, 44), (26, 64), (21, 58), (15, 61)]
    else:
        poly = [(48, 40), (39, 44), (44, 64), (49, 58), (55, 61)]
    inside = False
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i]
        x2, y2 = poly[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            xc = x1 + (y - y1) * (x2 - x1) / (y2 - y1)
            if x < xc:
                inside = not inside
    return inside


def near_segment(x, y, a, b, width):
    (x1, y1), (x2, y2) = a, b
    dx, dy = x2 - x1, y2 - y1
    t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
    px, py = x1 + t * dx, y1 + t * dy
    return math.hypot(x - px, y - py) <= width / 2


def inside_check(x, y):
    return near_segment(x, y, (25, 27), (32, 34), 4.2) or near_segment(x, y, (32, 34), (46, 19), 4.2)


def colour_at(x, y):
    if inside_rosette(x, y):
        if inside_check(x, y) or inside_ring(x, y):
            return WHITE
        return BLUE
    if inside_tail(x, y, True) or inside_tail(x, y, False):
        return DARK
    return None


def render():
    rows = []
    for py in range(H):
        row = bytearray([0])  # filter type None
        for px in range(W):
            acc = [0, 0, 0]
            covered = 0
            for sy in range(S):
                for sx in range(S):
                    c = colour_at(px + (sx + 0.5) / S, py + (sy + 0.5) / S)
                    if c is not None:
                        covered += 1
                        for i in range(3):
                            acc[i] += c[i]
            if covered:
                row += bytes([acc[0] // covered, acc[1] // covered, acc[2] // covered,
                              round(255 * covered / (S * S))])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    print(base64.b64encode(render()).decode("ascii"))
