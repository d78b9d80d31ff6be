#!/usr/bin/python3
"""Makes sheet-offsets.xls: a BIFF8 workbook written record by record whose sheet directory places
no sheet where it stands, while the sheets follow the globals in order, whole:

  One    A1 1, B1 "a", A2 =A1*2 (stored 2)   its BOUNDSHEET points at the EOF of the globals
  Two    A1:A3 1, 2, 3                        its BOUNDSHEET points at the NUMBER A1 of sheet One
  Three  C5 "x", D5 TRUE                      its BOUNDSHEET points past the end of the stream

A reader that takes the sheets in stream order reads all three; one that goes by the directory
finds no sheet where it looks.

Run with Debian's interpreter: /usr/bin/python3 make_sheet_offsets.py
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Crypto"))
sys.path.insert(0, HERE)
from cfb import compound_file  # noqa: E402 - the fixture writer of the encryption tests
from make_damaged_formulas import bof, globals_head, number_result, record, unicode_string  # noqa: E402

WINDOW2 = record(0x023E, struct.pack("<HHHHH", 0x06B6, 0, 0, 64, 0) + b"\0" * 8)


def number(row, col, value):
    return record(0x0203, struct.pack("<HHHd", row, col, 15, value))


def label(row, col, text):
    return record(0x0204, struct.pack("<HHH", row, col, 15) + unicode_string(text))


def boundsheet(name):
    return record(0x0085, struct.pack("<IBB", 0, 0, 0) + struct.pack("<BB", len(name), 0) + name.encode("latin-1"))


def sheet(cells, rows, cols):
    return (bof(0x0010) + record(0x0200, struct.pack("<IIHHH", 0, rows, 0, cols, 0)) + cells + WINDOW2 +
            record(0x000A, b""))


def main():
    one_cells = number(0, 0, 1.0) + label(0, 1, "a")
    # A2 =A1*2: ptgRef A1 (relative), ptgInt 2, ptgMul.
    tokens = bytes([0x24, 0, 0, 0, 0xC0, 0x1E, 2, 0, 0x05])
    one_cells += record(0x0006, struct.pack("<HHH", 1, 0, 15) + number_result(2.0) +
                        struct.pack("<HIH", 0, 0, len(tokens)) + tokens)
    one = sheet(one_cells, 2, 2)
    two = sheet(number(0, 0, 1.0) + number(1, 0, 2.0) + number(2, 0, 3.0), 3, 1)
    three = sheet(label(4, 2, "x") + record(0x0205, struct.pack("<HHHBB", 4, 3, 15, 1, 0)), 5, 4)

    head = globals_head()
    at = [len(head) + i * len(boundsheet("")) + sum(len(n) for n in ("One", "Two", "Three")[:i]) for i in range(3)]
    globals_ = head + boundsheet("One") + boundsheet("Two") + boundsheet("Three") + record(0x000A, b"")
    eof_of_globals = len(globals_) - 4
    first_number = len(globals_) + len(bof(0x0010)) + 4 + 14
    stream = bytearray(globals_ + one + two + three)
    assert struct.unpack_from("<H", stream, first_number)[0] == 0x0203
    for where, target in zip(at, (eof_of_globals, first_number, 0x00FFFFFF)):
        assert struct.unpack_from("<H", stream, where)[0] == 0x0085
        struct.pack_into("<I", stream, where + 4, target)
    stream += b"\0" * max(0, 4096 - len(stream))
    with open(os.path.join(HERE, "sheet-offsets.xls"), "wb") as f:
        f.write(compound_file([("Workbook", bytes(stream))]))


if __name__ == "__main__":
    main()
