"""Writes the BIFF4 and BIFF5 fixtures with IMDATA pictures (run with Debian's python3):

  /usr/bin/python3 tests/data/OldBiff/make_imdata_fixtures.py [--libreoffice]

Each takes a committed fixture of the same generation (biff4_styles.xls, a bare BIFF4 worksheet
stream; Biff5Load/biff7.xls, whose "Book" stream goes into a new compound file written here) and
puts before the EOF of its last sheet:
- the OBJ record of a picture object at B2 (offsets 256/1024 and 64/256) to D6, then IMDATA with a
  3 x 2 bitmap of 24 bits behind a 12-byte core header;
- the OBJ of a picture at F2 to H6, then IMDATA with a Windows metafile (a rectangle);
- the OBJ of a picture, then IMDATA with a metafile of the Macintosh environment (no picture);
- biff5 only: the OBJ of a chart object at A10 to C14 and its chart substream (BOF, a nested BOF
  and EOF, EOF).
Writes imdata-biff4.xls and imdata-biff5.xls. With --libreoffice, saves both as .xlsx in a
temporary folder and prints the pictures LibreOffice found (its image parts), which shows that
LibreOffice opens them.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.dirname(HERE)

BITMAP_PIXELS = [[(255, 0, 0), (0, 255, 0), (0, 0, 255)], [(255, 255, 0), (0, 255, 255), (255, 255, 255)]]


def rec(rid, body):
    return struct.pack("<HH", rid, len(body)) + body


def obj(kind, col1, dx1, row1, dy1, col2, dx2, row2, dy2, oid):
    # cObj, object type, id, flags (move and size with cells), the anchor, no macro, then the
    # six reserved bytes and the picture fields (clipboard format, reserved, no formula).
    body = struct.pack("<IHHH", 1, kind, oid, 0x0006)
    body += struct.pack("<8H", col1, dx1, row1, dy1, col2, dx2, row2, dy2)
    body += struct.pack("<H", 0) + bytes(6)
    if kind == 8:
        body += struct.pack("<HIH", 9, 0, 0)
    return rec(0x005D, body)


def bitmap():
    # BITMAPCOREHEADER, then the rows bottom up, each padded to four bytes, as blue-green-red.
    data = struct.pack("<IHHHH", 12, 3, 2, 1, 24)
    for row in reversed(BITMAP_PIXELS):
        line = b"".join(bytes([b, g, r]) for r, g, b in row)
        data += line + bytes((4 - len(line) % 4) % 4)
    return data


def metafile():
    records = struct.pack("<IH2h", 5, 0x020C, 100, 200)  # SETWINDOWEXT
    records += struct.pack("<IH4h", 7, 0x041B, 90, 190, 10, 10)  # RECTANGLE
    records += struct.pack("<IH", 3, 0)  # EOF
    size = (18 + len(records)) // 2
    return struct.pack("<HHHIHIH", 1, 9, 0x0300, size, 0, 7, 0) + records


def imdata(fmt, env, data):
    if fmt == 2:
        data = struct.pack("<4H", 8, 200, 100, 0) + data
    return rec(0x007F, struct.pack("<HHI", fmt, env, len(data)) + data)


def pictures(with_chart):
    out = obj(8, 1, 256, 1, 64, 3, 0, 5, 0, 1) + imdata(9, 1, bitmap())
    out += obj(8, 5, 0, 1, 0, 7, 0, 5, 0, 2) + imdata(2, 1, metafile())
    out += obj(8, 9, 0, 1, 0, 10, 0, 3, 0, 3) + imdata(2, 2, metafile())
    if with_chart:
        bof = struct.pack("<HHHH", 0x0500, 0x0020, 0x096C, 0x07C9)
        out += obj(5, 0, 0, 9, 0, 2, 0, 13, 0, 4)
        out += rec(0x0809, bof) + rec(0x0809, bof) + rec(0x000A, b"") + rec(0x000A, b"")
    return out


def insert_before_last_eof(stream, extra):
    pos, last_eof = 0, None
    while pos + 4 <= len(stream):
        rid, length = struct.unpack_from("<HH", stream, pos)
        if rid == 0x000A:
            last_eof = pos
        pos += 4 + length
    return stream[:last_eof] + extra + stream[last_eof:]


def compound_file(name, stream):
    """A version 3 compound file holding one stream (padded past the mini-stream cutoff)."""
    stream = stream + bytes(max(0, 4096 - len(stream)))
    sectors = (len(stream) + 511) // 512
    stream += bytes(sectors * 512 - len(stream))
    fat = [0xFFFFFFFD, 0xFFFFFFFE] + [3 + i for i in range(sectors - 1)] + [0xFFFFFFFE]
    assert len(fat) <= 128
    fat += [0xFFFFFFFF] * (128 - len(fat))
    header = bytes.fromhex("D0CF11E0A1B11AE1") + bytes(16)
    header += struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + bytes(6)
    header += struct.pack("<IIIIIIIII", 0, 1, 1, 0, 4096, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
    header += struct.pack("<I", 0) + struct.pack("<I", 0xFFFFFFFF) * 108

    def entry(entry_name, kind, child, start, size):
        raw = entry_name.encode("utf-16-le") + b"\0\0"
        return (raw + bytes(64 - len(raw)) + struct.pack("<HBB", len(raw), kind, 1) +
                struct.pack("<III", 0xFFFFFFFF, 0xFFFFFFFF, child) + bytes(16) + bytes(4) + bytes(16) +
                struct.pack("<III", start, size, 0))

    directory = entry("Root Entry", 5, 1, 0xFFFFFFFE, 0) + entry(name, 2, 0xFFFFFFFF, 2, len(stream))
    directory += bytes(512 - len(directory))
    return header + struct.pack("<128I", *fat) + directory + stream


def main():
    with open(os.path.join(HERE, "biff4_styles.xls"), "rb") as f:
        biff4 = f.read()
    out4 = os.path.join(HERE, "imdata-biff4.xls")
    with open(out4, "wb") as f:
        f.write(insert_before_last_eof(biff4, pictures(False)))
    book = olefile.OleFileIO(os.path.join(DATA, "Biff5Load", "biff7.xls")).openstream("Book").read()
    out5 = os.path.join(HERE, "imdata-biff5.xls")
    with open(out5, "wb") as f:
        f.write(compound_file("Book", insert_before_last_eof(book, pictures(True))))
    if "--libreoffice" in sys.argv:
        tmp = tempfile.mkdtemp(prefix="imdata-")
        for path in (out4, out5):
            subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(tmp, "profile"), "--headless",
                            "--convert-to", "xlsx", "--outdir", tmp, path], check=True, capture_output=True)
            copy = os.path.join(tmp, os.path.basename(path)[:-4] + ".xlsx")
            with zipfile.ZipFile(copy) as z:
                print(os.path.basename(path), [n for n in z.namelist() if n.startswith("xl/media/")])


if __name__ == "__main__":
    main()
