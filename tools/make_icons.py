#!/usr/bin/env python3
"""Writes the bundle icons in icons/: the window icon's light "T" on a dark
teal square, drawn at each size (PNG, plus ICNS and ICO holding PNGs).
Run from the repository root; the results are committed."""
import os
import struct
import zlib

BACKGROUND = (0x12, 0x5E, 0x6B, 0xFF)
GLYPH = (0xF4, 0xF7, 0xF5, 0xFF)


def pixel(x, y, size):
    # The 32-pixel design, scaled by sampling the cell each pixel falls in.
    gx, gy = x * 32 // size, y * 32 // size
    bar = 7 <= gy < 11 and 7 <= gx < 25
    stem = 11 <= gy < 26 and 14 <= gx < 18
    return GLYPH if bar or stem else BACKGROUND


def png(size):
    rows = b"".join(
        b"\0" + b"".join(bytes(pixel(x, y, size)) for x in range(size)) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def icns(images):
    # Element types that hold PNG data: ic11 = 32 (16@2x), ic07 = 128, ic08 = 256.
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def ico(images):
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size  # 0 means 256
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return head + entries + blobs


def main():
    os.makedirs("icons", exist_ok=True)
    sizes = {s: png(s) for s in (32, 128, 256)}
    files = {
        "icons/32x32.png": sizes[32],
        "icons/128x128.png": sizes[128],
        "icons/128x128@2x.png": sizes[256],
        "icons/icon.icns": icns([(b"ic11", sizes[32]), (b"ic07", sizes[128]), (b"ic08", sizes[256])]),
        "icons/icon.ico": ico([(32, sizes[32]), (128, sizes[128]), (256, sizes[256])]),
    }
    for name, data in files.items():
        with open(name, "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
