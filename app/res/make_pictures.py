#!/usr/bin/env python3
"""Draws the wizard's icons (window icon, browse picture, green tick) and
writes them as .ico files beside this script. The shapes are described in
unit coordinates and rasterised with 4x4 supersampling, so every size comes
from the same drawing. Run it again after changing a drawing; the .ico files
are checked in so that a build needs no Python."""
import os
import struct

SS = 4  # supersamples per axis


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    cx, cy = ax + t * dx, ay + t * dy
    return ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5


def in_poly(px, py, pts):
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def poly(pts):
    return lambda x, y: in_poly(x, y, pts)


def stroke(pts, width):
    def inside(x, y):
        return any(seg_dist(x, y, *pts[i], *pts[i + 1]) <= width / 2 for i in range(len(pts) - 1))
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def render(layers, size):
    """layers: list of (shape, (r, g, b)); later layers cover earlier ones.
    Returns rows of (r, g, b, a), top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x = (px + (sx + 0.5) / SS) / size
                    y = (py + (sy + 0.5) / SS) / size
                    colour = None
                    for shape, rgb in layers:
                        if shape(x, y):
                            colour = rgb
                    if colour:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = acc[3]
            if n:
                row.append((round(acc[0] / n), round(acc[1] / n), round(acc[2] / n), round(255 * n / SS / SS)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def ico(images):
    """images: list of (size, rows). 32-bit icons with an empty AND mask."""
    header = struct.pack('<HHH', 0, 1, len(images))
    entries, blobs = b'', b''
    offset = 6 + 16 * len(images)
    for size, rows in images:
        mask_stride = ((size + 31) // 32) * 4
        bmp = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        for row in reversed(rows):
            for r, g, b, a in row:
                bmp += bytes((b, g, r, a))
        bmp += b'\0' * (mask_stride * size)
        entries += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(bmp), offset)
        blobs += bmp
        offset += len(bmp)
    return header + entries + blobs


GREEN, DARK_GREEN = (24, 168, 40), (8, 96, 16)
TICK = [
    (stroke([(0.14, 0.55), (0.40, 0.80), (0.86, 0.22)], 0.26), DARK_GREEN),
    (stroke([(0.14, 0.55), (0.40, 0.80), (0.86, 0.22)], 0.16), GREEN),
]

FOLDER_EDGE, FOLDER_BACK, FOLDER_FRONT = (120, 84, 0), (214, 168, 48), (250, 214, 96)
BROWSE = [
    (poly([(0.05, 0.20), (0.38, 0.20), (0.46, 0.30), (0.90, 0.30), (0.90, 0.86), (0.05, 0.86)]), FOLDER_EDGE),
    (poly([(0.11, 0.26), (0.35, 0.26), (0.43, 0.36), (0.84, 0.36), (0.84, 0.80), (0.11, 0.80)]), FOLDER_BACK),
    (poly([(0.20, 0.44), (0.99, 0.44), (0.86, 0.86), (0.05, 0.86)]), FOLDER_EDGE),
    (poly([(0.25, 0.50), (0.91, 0.50), (0.81, 0.80), (0.13, 0.80)]), FOLDER_FRONT),
]

CHIP, PIN, PAPER, LINE = (48, 48, 56), (96, 96, 108), (255, 255, 255), (150, 150, 160)
APP = (
    [(rect(0.03, 0.18 + 0.12 * i, 0.16, 0.25 + 0.12 * i), PIN) for i in range(6)]
    + [(rect(0.54, 0.18 + 0.12 * i, 0.67, 0.25 + 0.12 * i), PIN) for i in range(6)]
    + [(rect(0.14, 0.10, 0.56, 0.94), CHIP), (lambda x, y: y >= 0.10 and circle(0.35, 0.10, 0.08)(x, y), (110, 110, 124)),
       (rect(0.20, 0.30, 0.50, 0.42), (220, 200, 60)),
       (poly([(0.48, 0.40), (0.86, 0.40), (0.96, 0.50), (0.96, 0.98), (0.48, 0.98)]), (80, 80, 90)),
       (poly([(0.51, 0.43), (0.84, 0.43), (0.93, 0.52), (0.93, 0.95), (0.51, 0.95)]), PAPER)]
    + [(rect(0.56, 0.56 + 0.08 * i, 0.88, 0.59 + 0.08 * i), LINE) for i in range(2)]
    + [(stroke([(0.58, 0.80), (0.68, 0.89), (0.88, 0.68)], 0.13), DARK_GREEN),
       (stroke([(0.58, 0.80), (0.68, 0.89), (0.88, 0.68)], 0.07), GREEN)]
)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, layers, sizes in (('tick.ico', TICK, (16, 24, 32)),
                                ('browse.ico', BROWSE, (16, 24, 32)),
                                ('mess2rc.ico', APP, (16, 24, 32, 48))):
        with open(os.path.join(here, name), 'wb') as f:
            f.write(ico([(s, render(layers, s)) for s in sizes]))


if __name__ == '__main__':
    main()
