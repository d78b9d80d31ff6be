#!/usr/bin/python3
"""Makes the damaged compound files of the Biff tests, each lo-biff8.xls (LibreOffice's workbook
with document properties, beside this script) with one byte of one directory entry changed, into
the folder directory/. The directory of lo-biff8.xls:

    0 Root Entry (child 1)       3 \\x01Ole
    1 Workbook (left 2, right 4) 4 \\x05SummaryInformation (right 5)
    2 \\x01CompObj (left 3)       5 \\x05DocumentSummaryInformation

A second set starts from lo-biff8.xls with an embedded workbook added: entry 6, a storage
"MBD0001" linked as the right sibling of \\x01Ole, holds entry 7, a "Workbook" stream of 4096 bytes
taken from the sectors of xlwt.xls (appended to the file). Its variants damage the
name of the file's own Workbook entry; another points the header's first mini FAT sector into the
workbook stream's chain.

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
    # The mini stream starts at sector 12, in the middle of the workbook stream's chain (2 to 22):
    # the small streams would read the workbook's bytes.
    ("mini-stream-start-in-workbook.xls", 0, START, 0, 24, 12),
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


def with_embedded_workbook(source):
    """lo-biff8.xls with the storage "MBD0001" holding xlwt.xls's workbook stream."""
    with open(os.path.join(HERE, "xlwt.xls"), "rb") as f:
        other = f.read()
    # xlwt.xls's workbook stream: entry 1 of its directory, in whole sectors of its own chain.
    other_fat = struct.unpack_from("<128I", other, 512 * (struct.unpack_from("<I", other, 76)[0] + 1))
    at = 512 * (struct.unpack_from("<I", other, 48)[0] + 1) + 128
    assert other[at:at + 16] == "Workbook".encode("utf-16-le")
    sector, size = struct.unpack_from("<II", other, at + 116)
    stream = b""
    while len(stream) < size:
        stream += other[512 * (sector + 1):512 * (sector + 2)]
        sector = other_fat[sector]
    assert size == 4096 and len(stream) == size
    data = bytearray(source)
    first = (len(data) - 512) // 512
    count = size // 512
    fat_at = 512 * (struct.unpack_from("<I", data, 76)[0] + 1)
    for k in range(count):
        assert struct.unpack_from("<I", data, fat_at + 4 * (first + k))[0] == 0xFFFFFFFF
        struct.pack_into("<I", data, fat_at + 4 * (first + k), first + k + 1 if k + 1 < count else 0xFFFFFFFE)
    data += stream

    def entry(index, name, kind, child, start, length):
        at = entry_offset(data, index)
        assert data[at + 66] == 0
        raw = name.encode("utf-16-le") + b"\0\0"
        data[at:at + 128] = bytes(128)
        data[at:at + len(raw)] = raw
        struct.pack_into("<HBBiii", data, at + 64, len(raw), kind, 1, -1, -1, child)
        struct.pack_into("<IIII", data, at + 116, start, length, 0, 0)

    # Between \x01Ole and \x01CompObj in the order of names: \x01Ole's right sibling.
    entry(6, "MBD0001", 1, 7, 0, 0)
    entry(7, "Workbook", 2, -1, first, size)
    at = entry_offset(data, 3) + RIGHT
    assert struct.unpack_from("<I", data, at)[0] == 0xFFFFFFFF
    struct.pack_into("<I", data, at, 6)
    return bytes(data)


NAME_LENGTH, FIRST_MINI_FAT = 64, 60

# Variants of the file with the embedded workbook: file name, directory entry (None for the
# header), field offset, width, old value, new value.
EMBEDDED_CASES = [
    ("embedded-workbook.xls", None, None, None, None, None),
    # The name of the file's own Workbook entry reads as empty: only the embedded one is left.
    ("embedded-workbook-name-length-0.xls", 1, NAME_LENGTH, 2, 18, 0),
    ("embedded-workbook-name-length-ffff.xls", 1, NAME_LENGTH, 2, 18, 0xFFFF),
    # The mini FAT starts at sector 12, in the middle of the workbook stream's chain (2 to 22).
    ("mini-fat-start-in-workbook.xls", None, FIRST_MINI_FAT, 4, 23, 12),
]


def main():
    with open(SOURCE, "rb") as f:
        source = f.read()
    os.makedirs(OUT, exist_ok=True)
    embedded = with_embedded_workbook(source)
    for name, index, field, width, old, new in EMBEDDED_CASES:
        data = bytearray(embedded)
        if field is not None:
            at = field if index is None else entry_offset(data, index) + field
            form = {2: "<H", 4: "<I"}[width]
            assert struct.unpack_from(form, data, at)[0] == old, (name, struct.unpack_from(form, data, at))
            struct.pack_into(form, data, at, new)
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    for name, entry, field, byte, old, new in CASES:
        data = bytearray(source)
        at = entry_offset(data, entry) + field + byte
        assert data[at] == old, (name, data[at])
        data[at] = new
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
