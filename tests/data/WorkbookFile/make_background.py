#!/usr/bin/python3
"""Makes background.png, a 64 x 48 picture of colour gradients, and background.xls: the workbook
of ../Biff/lo-biff8.xls whose last sheet gets that picture as its background, written the way
Excel writes one: a BITMAP record holding u16 9, u16 1, u32 n and n bytes of a 24-bit bitmap with a
12-byte core header (rows bottom-up, padded to 4 bytes), 8220 bytes of that block in the record
and the rest in CONTINUE records (here an empty one first, then one with the rest).

Run with Debian's interpreter: /usr/bin/python3 make_background.py (needs python3-pil and
python3-olefile).
"""
import os
import struct
import sys

import olefile
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Crypto"))
from cfb import compound_file  # noqa: E402 - the fixture writer of the encryption tests

BITMAP, CONTINUE, EOF = 0x00E9, 0x003C, 0x000A
WIDTH, HEIGHT = 64, 48


def picture():
    image = Image.new("RGB", (WIDTH, HEIGHT))
    for y in range(HEIGHT):
        for x in range(WIDTH):
            image.putpixel((x, y), (x * 4, y * 5, (x * y) % 256))
    return image


def core_dib(image):
    rows = []
    for y in reversed(range(HEIGHT)):
        row = b"".join(bytes((b, g, r)) for r, g, b in (image.getpixel((x, y)) for x in range(WIDTH)))
        rows.append(row + b"\0" * (-len(row) % 4))
    return struct.pack("<IHHHH", 12, WIDTH, HEIGHT, 1, 24) + b"".join(rows)


def bitmap_records(dib):
    block = struct.pack("<HHI", 9, 1, len(dib)) + dib
    first, rest = block[:8220], block[8220:]
    out = struct.pack("<HH", BITMAP, len(first)) + first
    out += struct.pack("<HH", CONTINUE, 0)
    out += struct.pack("<HH", CONTINUE, len(rest)) + rest
    return out


def last_eof(stream):
    p, last = 0, None
    while p + 4 <= len(stream):
        rid, length = struct.unpack_from("<HH", stream, p)
        if rid == EOF:
            last = p
        p += 4 + length
    return last


def main():
    image = picture()
    image.save(os.path.join(HERE, "background.png"))
    ole = olefile.OleFileIO(os.path.join(HERE, "..", "Biff", "lo-biff8.xls"))
    stream = ole.openstream("Workbook").read()
    ole.close()
    at = last_eof(stream)
    stream = stream[:at] + bitmap_records(core_dib(image)) + stream[at:]
    with open(os.path.join(HERE, "background.xls"), "wb") as f:
        f.write(compound_file([("Workbook", stream)]))


main()
