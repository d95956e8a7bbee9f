#!/usr/bin/env python3
"""Draws the launcher's icon and writes it as the pieces its resource script needs.

Usage: make_icon.py <out-dir>

Writes into <out-dir>:
  launcher.ico      the whole icon, for viewing
  icon_<id>.bin     one RT_ICON resource per image (ids 2 to 7): a DIB, header first
  icon_group.bin    the RT_GROUP_ICON resource naming those ids

The resource script takes the images as raw resources because windres numbers the
images of an ICON statement itself, from 1. Every image is a 32-bit BI_RGB bitmap with
its 1-bit mask, the 256-pixel one too (no PNG). The output is the same at every run.
"""

import math
import pathlib
import struct
import sys

SIZES = (16, 32, 48, 64, 128, 256)
FIRST_IMAGE_ID = 2

TILE_RGB = (0x1F, 0x6F, 0xD6)  # the rounded square
MARK_RGB = (0xFF, 0xFF, 0xFF)  # the "start" triangle on it

# Shapes in units of the icon's side, origin at the top left.
TILE_MARGIN = 1 / 16
TILE_CORNER_RADIUS = 0.19
MARK_TRIANGLE = ((0.38, 0.28), (0.74, 0.50), (0.38, 0.72))

BITMAPINFOHEADER_SIZE = 40
BI_RGB = 0
ICONDIR = struct.Struct("<HHH")  # reserved, type (1 = icon), image count
ICONDIRENTRY = struct.Struct("<BBBBHHII")  # ... bytes in image, offset in file
GRPICONDIRENTRY = struct.Struct("<BBBBHHIH")  # ... bytes in image, resource id


def coverage(distance):
    """Share of a pixel covered by a shape whose edge lies `distance` pixels away
    (negative inside): a one-pixel ramp, which gives the anti-aliased edge."""
    return min(1.0, max(0.0, 0.5 - distance))


def rounded_square_distance(x, y, size):
    half = size * (0.5 - TILE_MARGIN)
    radius = size * TILE_CORNER_RADIUS
    qx = abs(x - size / 2) - (half - radius)
    qy = abs(y - size / 2) - (half - radius)
    outside = math.sqrt(max(qx, 0.0) ** 2 + max(qy, 0.0) ** 2)
    return outside + min(max(qx, qy), 0.0) - radius


def triangle_distance(x, y, size):
    """Largest signed distance to the edges' lines: exact along the edges, which is
    all the anti-aliasing needs. The corners are listed clockwise on screen."""
    corners = [(cx * size, cy * size) for cx, cy in MARK_TRIANGLE]
    distance = -math.inf
    for (ax, ay), (bx, by) in zip(corners, corners[1:] + corners[:1]):
        ex, ey = bx - ax, by - ay
        length = math.sqrt(ex * ex + ey * ey)
        # Outward normal of a clockwise edge in screen coordinates (y down).
        nx, ny = ey / length, -ex / length
        distance = max(distance, (x - ax) * nx + (y - ay) * ny)
    return distance


def draw(size):
    """The image as rows of straight (not premultiplied) (b, g, r, a), top row first."""
    rows = []
    for row in range(size):
        pixels = []
        for column in range(size):
            x, y = column + 0.5, row + 0.5
            alpha = coverage(rounded_square_distance(x, y, size))
            if alpha == 0.0:
                pixels.append((0, 0, 0, 0))
                continue
            mark = coverage(triangle_distance(x, y, size))
            r, g, b = (round(t + (m - t) * mark) for t, m in zip(TILE_RGB, MARK_RGB))
            pixels.append((b, g, r, round(255 * alpha)))
        rows.append(pixels)
    return rows


def mask_row_bytes(size):
    return (size + 31) // 32 * 4


def dib(size):
    """The image as an icon DIB: header, 32-bit colour rows, then the AND mask (bit set =
    transparent); both bottom row first, each row padded to 32 bits."""
    rows = draw(size)
    colour = bytearray()
    mask = bytearray()
    for pixels in reversed(rows):
        for pixel in pixels:
            colour += bytes(pixel)
        bits = bytearray(mask_row_bytes(size))
        for column, pixel in enumerate(pixels):
            if pixel[3] == 0:
                bits[column // 8] |= 0x80 >> (column % 8)
        mask += bits
    header = struct.pack(
        "<IiiHHIIiiII",
        BITMAPINFOHEADER_SIZE,
        size,
        2 * size,  # colour rows and mask rows together
        1,  # planes
        32,  # bits per pixel
        BI_RGB,
        len(colour) + len(mask),
        0,
        0,
        0,
        0,
    )
    return header + bytes(colour) + bytes(mask)


def entry_fields(size, image):
    # A width or height of 256 is written as 0; no palette, one plane, 32 bits.
    side = size % 256
    return (side, side, 0, 0, 1, 32, len(image))


def write(out_dir):
    images = [dib(size) for size in SIZES]
    ids = range(FIRST_IMAGE_ID, FIRST_IMAGE_ID + len(images))

    for image_id, image in zip(ids, images):
        (out_dir / f"icon_{image_id}.bin").write_bytes(image)

    group = ICONDIR.pack(0, 1, len(images))
    for size, image_id, image in zip(SIZES, ids, images):
        group += GRPICONDIRENTRY.pack(*entry_fields(size, image), image_id)
    (out_dir / "icon_group.bin").write_bytes(group)

    ico = ICONDIR.pack(0, 1, len(images))
    offset = ICONDIR.size + ICONDIRENTRY.size * len(images)
    for size, image in zip(SIZES, images):
        ico += ICONDIRENTRY.pack(*entry_fields(size, image), offset)
        offset += len(image)
    (out_dir / "launcher.ico").write_bytes(ico + b"".join(images))


def main(argv):
    if len(argv) != 2:
        print("usage: make_icon.py <out-dir>", file=sys.stderr)
        return 2
    out_dir = pathlib.Path(argv[1])
    out_dir.mkdir(parents=True, exist_ok=True)
    write(out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
