#!/usr/bin/python3
"""Writes ../EmptyFiles.zip, the empty workbooks new files start from, one per program version.

Each entry is a binary workbook (BIFF8 in a compound file) of one empty worksheet named "Sheet1".
Its globals BOF carries the version that saved it last, so that a new file reports the version it
was made for; the default font follows the version (Arial 10 before 2007, Calibri 11 after). The
output is deterministic: an unchanged script gives unchanged bytes.

    /usr/bin/python3 Platform/Resources/data/EmptyFiles/make_empty_files.py
"""
import os
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

# entry name, last-saved version nibble, build number, font name, font height (twips)
VERSIONS = [
    ("EmptyWorkbook.xls", 3, 6214, "Arial", 200),
    ("EmptyWorkbook2007.xls", 4, 4507, "Calibri", 220),
    ("EmptyWorkbook2010.xls", 6, 7601, "Calibri", 220),
    ("EmptyWorkbook2013.xls", 7, 15011, "Calibri", 220),
    ("EmptyWorkbook2016.xls", 8, 16729, "Calibri", 220),
    ("EmptyWorkbook2019.xls", 8, 20000, "Calibri", 220),
]

STREAM_MIN = 4096  # below the mini-stream cutoff a stream would need a mini FAT


def record(rid, data=b""):
    return struct.pack("<HH", rid, len(data)) + data


def short_string(text):
    return struct.pack("<BB", len(text), 0) + text.encode("latin-1")


def bof(kind, build, saved):
    # vers, dt, build, year, file history flags, lowest BIFF version, last-saved version
    return record(0x0809, struct.pack("<HHHHIBBH", 0x0600, kind, build, 0x07CC, 0x000100C1, 6, saved, 0))


def font(name, height):
    return record(0x0031, struct.pack("<HHHHHBBBB", height, 0, 0x7FFF, 400, 0, 0, 2, 0, 0) + short_string(name))


def xf(style):
    # font 0, General, locked; a style XF has no parent (0xFFF), a cell XF the Normal style
    flags = 0xFFF5 if style else 0x0001
    return record(0x00E0, struct.pack("<HHHBBBBIIH", 0, 0, flags, 0x20, 0, 0, 0 if style else 0xF8, 0, 0, 0x20C0))


def workbook_stream(saved, build, font_name, font_height):
    sheet = bof(0x0010, build, saved)
    sheet += record(0x000D, struct.pack("<H", 1))  # CALCMODE automatic
    sheet += record(0x0225, struct.pack("<HH", 0, 255))  # DEFAULTROWHEIGHT
    sheet += record(0x0055, struct.pack("<H", 8))  # DEFCOLWIDTH
    sheet += record(0x0200, struct.pack("<IIHHH", 0, 0, 0, 0, 0))  # DIMENSIONS
    sheet += record(0x023E, struct.pack("<HHHHHHHI", 0x06B6, 0, 0, 64, 0, 0, 0, 0))  # WINDOW2
    sheet += record(0x000A)

    def globals_part(sheet_offset):
        g = bof(0x0005, build, saved)
        g += record(0x00E1, struct.pack("<H", 0x04B0))  # INTERFACEHDR
        g += record(0x0042, struct.pack("<H", 1200))  # CODEPAGE
        g += record(0x003D, struct.pack("<HHHHHHHHH", 0x0168, 0x001E, 0x3A5C, 0x2328, 0x0038, 0, 0, 1, 0x0258))
        g += record(0x0040, struct.pack("<H", 0))  # BACKUP
        g += record(0x0022, struct.pack("<H", 0))  # DATEMODE 1900
        for _ in range(4):
            g += font(font_name, font_height)
        for _ in range(15):
            g += xf(True)
        g += xf(False)
        g += record(0x0293, struct.pack("<HBB", 0x8000, 0, 0xFF))  # STYLE Normal
        g += record(0x0085, struct.pack("<IBB", sheet_offset, 0, 0) + short_string("Sheet1"))
        g += record(0x008C, struct.pack("<HH", 1, 1))  # COUNTRY
        g += record(0x00FC, struct.pack("<II", 0, 0))  # SST, empty
        g += record(0x000A)
        return g

    size = len(globals_part(0))
    stream = globals_part(size) + sheet
    return stream + b"\0" * max(0, STREAM_MIN - len(stream))


def compound_file(stream):
    """A version 3 compound file (512-byte sectors) holding one stream named "Workbook"."""
    sector = 512
    data_sectors = (len(stream) + sector - 1) // sector
    fat_sector, first_data, dir_sector = 0, 1, 1 + data_sectors
    fat = [0xFFFFFFFF] * (sector // 4)
    fat[fat_sector] = 0xFFFFFFFD
    for i in range(data_sectors):
        fat[first_data + i] = first_data + i + 1 if i + 1 < data_sectors else 0xFFFFFFFE
    fat[dir_sector] = 0xFFFFFFFE
    header = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16
    header += struct.pack("<HHHHH", 0x003E, 3, 0xFFFE, 9, 6) + b"\0" * 6
    header += struct.pack("<IIIIIIII", 0, 1, dir_sector, 0, STREAM_MIN, 0xFFFFFFFE, 0, 0xFFFFFFFE)
    header += struct.pack("<I", 0)  # no DIFAT sectors
    header = header[:76]
    difat = [fat_sector] + [0xFFFFFFFF] * 108
    header += struct.pack("<109I", *difat)
    assert len(header) == 512

    def entry(name, kind, child, start, size):
        encoded = name.encode("utf-16-le") + b"\0\0"
        e = encoded.ljust(64, b"\0") + struct.pack("<HBB", len(encoded), kind, 1)
        e += struct.pack("<III", 0xFFFFFFFF, 0xFFFFFFFF, child) + b"\0" * 16 + struct.pack("<I", 0)
        e += b"\0" * 16 + struct.pack("<IQ", start, size)
        assert len(e) == 128
        return e

    def unused():
        return b"\0" * 64 + struct.pack("<HBB", 0, 0, 0) + struct.pack("<III", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF) + b"\0" * 48

    directory = entry("Root Entry", 5, 1, 0xFFFFFFFE, 0) + entry("Workbook", 2, 0xFFFFFFFF, first_data, len(stream))
    directory += unused() + unused()
    body = struct.pack("<128I", *fat) + stream.ljust(data_sectors * sector, b"\0") + directory
    return header + body


def main():
    out = os.path.join(HERE, "..", "EmptyFiles.zip")
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, saved, build, font_name, font_height in VERSIONS:
            info = zipfile.ZipInfo(name, date_time=(2010, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, compound_file(workbook_stream(saved, build, font_name, font_height)))


if __name__ == "__main__":
    main()
