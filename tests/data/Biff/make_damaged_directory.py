#!/usr/bin/python3
"""Makes the damaged compound files of the Biff tests, each lo-biff8.xls (LibreOffice's workbook
with document properties, beside this script) with one byte of one directory entry changed, into
the folder directory/. The directory of lo-biff8.xls:

    0 Root Entry (child 1)       3 \\x01Ole
    1 Workbook (left 2, right 4) 4 \\x05SummaryInformation (right 5)
    2 \\x01CompObj (left 3)       5 \\x05DocumentSummaryInformation

Run with Debian's interpreter: /usr/bin/python3 make_damaged_directory.py (the output is the same
byte for byte on every run). python3-olefile and LibreOffice read each of them as the tests say.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "lo-biff8.xls")
OUT = os.path.join(HERE, "directory")

LEFT, RIGHT, CHILD, START = 68, 72, 76, 116

# file name, directory entry, field offset, byte of the field, old value, new value
CASES = [
    # The case: one byte of a sibling id that said "none" now names entry 0xFFFFFF28.
    ("sibling-past-directory.xls", 3, RIGHT, 0, 0xFF, 0x28),
    # The Workbook's left sibling names the root: \x01CompObj and \x01Ole leave the tree.
    ("sibling-cycle.xls", 1, LEFT, 0, 0x02, 0x00),
    # The root's child names entry 40, past the directory: no stream is in the tree.
    ("child-past-directory.xls", 0, CHILD, 0, 0x01, 0x28),
    # The summary stream starts past the mini FAT.
    ("summary-start-past-table.xls", 4, START, 3, 0x00, 0x28),
    # The mini stream (the root's chain) starts past the FAT: every small stream is lost.
    ("mini-stream-start-past-table.xls", 0, START, 3, 0x00, 0x28),
    # The Workbook stream starts past the FAT: nothing of it can be read.
    ("workbook-start-past-table.xls", 1, START, 3, 0x00, 0x28),
]


def entry_offset(data, index):
    """Byte offset of a directory entry, following the directory's chain through the FAT."""
    first_dir = struct.unpack_from("<I", data, 48)[0]
    fat_sectors = [s for s in struct.unpack_from("<109I", data, 76) if s < 0xFFFFFFFA]
    fat = []
    for s in fat_sectors:
        fat += struct.unpack_from("<128I", data, 512 * (s + 1))
    sector = first_dir
    for _ in range(index // 4):
        sector = fat[sector]
    return 512 * (sector + 1) + 128 * (index % 4)


def main():
    with open(SOURCE, "rb") as f:
        source = f.read()
    os.makedirs(OUT, exist_ok=True)
    for name, entry, field, byte, old, new in CASES:
        data = bytearray(source)
        at = entry_offset(data, entry) + field + byte
        assert data[at] == old, (name, data[at])
        data[at] = new
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
