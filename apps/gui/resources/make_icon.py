#!/usr/bin/env python3
"""Draw the firmware updater icon (a chip with a download arrow) and write it as a Windows .ico file."""
import struct
import sys

# Drawing colours (RGB); "." is transparent.
COLOURS = {
    "K": (0, 0, 0),        # chip outline
    "B": (51, 51, 51),     # chip body
    "d": (102, 102, 102),  # body bevel
    "P": (204, 204, 204),  # pin, lit side
    "p": (153, 153, 153),  # pin, shaded side
    "G": (0, 204, 0),      # arrow
    "g": (0, 153, 0),      # arrow, shaded side
}

ICON_32 = """
................................
................................
.........Pp..Pp..Pp..Pp.........
.........Pp..Pp..Pp..Pp.........
.........Pp..Pp..Pp..Pp.........
.....KKKKKKKKKKKKKKKKKKKKKK.....
.....KddddddddddddddddddddK.....
.....KdBBBBBBBBBBBBBBBBBBBK.....
.....KdBBBBBBGGGGGgBBBBBBBK.....
..PPPKdBBBBBBGGGGGgBBBBBBBKPPP..
..pppKdBBBBBBGGGGGgBBBBBBBKppp..
.....KdBBBBBBGGGGGgBBBBBBBK.....
.....KdBBBBBBGGGGGgBBBBBBBK.....
..PPPKdBBBBBBGGGGGgBBBBBBBKPPP..
..pppKdBBBBBBGGGGGgBBBBBBBKppp..
.....KdBBGGGGGGGGGGGGGgBBBK.....
.....KdBBBGGGGGGGGGGGgBBBBK.....
..PPPKdBBBBGGGGGGGGGgBBBBBKPPP..
..pppKdBBBBBGGGGGGGgBBBBBBKppp..
.....KdBBBBBBGGGGGgBBBBBBBK.....
.....KdBBBBBBBGGGgBBBBBBBBK.....
..PPPKdBBBBBBBBGgBBBBBBBBBKPPP..
..pppKdBBBBBBBBBBBBBBBBBBBKppp..
.....KdBBBGGGGGGGGGGGGBBBBK.....
.....KdBBBggggggggggggBBBBK.....
.....KdBBBBBBBBBBBBBBBBBBBK.....
.....KKKKKKKKKKKKKKKKKKKKKK.....
.........Pp..Pp..Pp..Pp.........
.........Pp..Pp..Pp..Pp.........
.........Pp..Pp..Pp..Pp.........
................................
................................
"""

ICON_16 = """
................
....p.p..p.p....
....p.p..p.p....
...BBBBBBBBBB...
.ppBBBBGGBBBBpp.
...BBBBGGBBBB...
.ppBBBBGGBBBBpp.
...BBGGGGGGBB...
...BBBGGGGBBB...
.ppBBBBGGBBBBpp.
...BBBBBBBBBB...
.ppBBGGGGGGBBpp.
...BBBBBBBBBB...
....p.p..p.p....
....p.p..p.p....
................
"""

# The 16 standard VGA colours.
PALETTE_16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
# VGA colours, then a 6x6x6 colour cube, then 24 greys.
LEVELS = (0, 51, 102, 153, 204, 255)
PALETTE_256 = (PALETTE_16 + [(r, g, b) for r in LEVELS for g in LEVELS for b in LEVELS]
               + [(8 + 10 * i,) * 3 for i in range(24)])


def nearest(palette, rgb):
    """Index of the palette entry closest to rgb (first one on ties)."""
    return min(range(len(palette)), key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], rgb)))


def pack_rows(rows, bpp):
    """Pack rows of pixel values bottom-up, bpp bits each, every row padded to 4 bytes."""
    data = b""
    for row in reversed(rows):
        bits = "".join(format(v, "0%db" % bpp) for v in row)
        bits += "0" * (-len(bits) % 32)
        data += int(bits, 2).to_bytes(len(bits) // 8, "big")
    return data


def icon_image(art, bpp):
    """One BMP-format icon image: header, palette, XOR bitmap, AND mask."""
    rows = art.strip("\n").split("\n")
    size = len(rows)
    assert all(len(row) == size for row in rows)
    palette = PALETTE_16 if bpp == 4 else PALETTE_256
    xor = pack_rows([[0 if c == "." else nearest(palette, COLOURS[c]) for c in row] for row in rows], bpp)
    mask = pack_rows([[1 if c == "." else 0 for c in row] for row in rows], 1)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bpp, 0, len(xor) + len(mask), 0, 0, 0, 0)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return size, bpp, header + colours + xor + mask


def main():
    images = [icon_image(art, bpp) for art in (ICON_16, ICON_32) for bpp in (4, 8)]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    body = b""
    for size, bpp, data in images:
        directory += struct.pack("<BBBBHHII", size, size, 16 if bpp == 4 else 0, 0, 1, bpp, len(data), offset)
        offset += len(data)
        body += data
    with open(sys.argv[1], "wb") as f:
        f.write(directory + body)


if __name__ == "__main__":
    main()
