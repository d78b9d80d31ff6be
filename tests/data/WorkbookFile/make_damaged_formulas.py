#!/usr/bin/python3
"""Makes damaged-formulas.xls: a BIFF8 workbook written record by record, of one sheet "Data"
whose cells are

  A1  the number 1
  B1  =A1+1, stored result 2
  C1  a formula of one token no binary formula holds (ptg 0x1A), stored result 42
  D1  the same token with a text result, "kept", in the STRING record after it
  E1  =[book.xls]Other!A1 (ptgRef3d through the second EXTERNSHEET entry), stored result 7
  F1  the text "after" (LABEL), read after the damaged formulas

The SUPBOOK of book.xls announces one sheet whose name says it is 200 characters long while the
record ends after 5: the sheet name cannot be read.

Run with Debian's interpreter: /usr/bin/python3 make_damaged_formulas.py
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Crypto"))
from cfb import compound_file  # noqa: E402 - the fixture writer of the encryption tests


def record(rid, body):
    return struct.pack("<HH", rid, len(body)) + body


def bof(kind):
    return record(0x0809, struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0x41, 0x06))


def unicode_string(text):
    return struct.pack("<HB", len(text), 0) + text.encode("latin-1")


def formula(col, result, tokens, xf=15):
    return record(0x0006, struct.pack("<HHH", 0, col, xf) + result + struct.pack("<HIH", 0, 0, len(tokens)) + tokens)


def number_result(value):
    return struct.pack("<d", value)


def text_result():
    return bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF])


def globals_head():
    """The globals from BOF to the Normal style: code page, window, five fonts, fifteen style XFs and
    the cell XF 15."""
    globals_ = bof(0x0005)
    globals_ += record(0x0042, struct.pack("<H", 1200))  # CODEPAGE
    globals_ += record(0x003D, struct.pack("<HHHHHHHHH", 0, 0, 0x4000, 0x2000, 0x38, 0, 0, 1, 600))  # WINDOW1
    font = struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0) + struct.pack("<BB", 5, 0) + b"Arial"
    for _ in range(5):
        globals_ += record(0x0031, font)
    style_xf = struct.pack("<HHHBBBBIIH", 0, 0, 0xFFF5, 0x20, 0, 0, 0, 0, 0, 0x20C0)
    cell_xf = struct.pack("<HHHBBBBIIH", 0, 0, 0x0001, 0x20, 0, 0, 0, 0, 0, 0x20C0)
    for _ in range(15):
        globals_ += record(0x00E0, style_xf)
    globals_ += record(0x00E0, cell_xf)
    globals_ += record(0x0293, struct.pack("<HBB", 0x8000, 0, 0xFF))  # STYLE Normal
    return globals_


def main():
    sheet = bof(0x0010)
    sheet += record(0x0200, struct.pack("<IIHHH", 0, 1, 0, 6, 0))  # DIMENSIONS A1:F1
    sheet += record(0x0203, struct.pack("<HHHd", 0, 0, 15, 1.0))  # NUMBER A1
    sheet += formula(1, number_result(2.0), bytes([0x24, 0, 0, 0, 0xC0, 0x1E, 1, 0, 0x03]))
    sheet += formula(2, number_result(42.0), bytes([0x1A, 0, 0, 0, 0]))
    sheet += formula(3, text_result(), bytes([0x1A, 0, 0, 0, 0]))
    sheet += record(0x0207, unicode_string("kept"))  # STRING
    sheet += formula(4, number_result(7.0), bytes([0x3A, 1, 0, 0, 0, 0, 0]))
    sheet += record(0x0204, struct.pack("<HHH", 0, 5, 15) + unicode_string("after"))  # LABEL F1
    sheet += record(0x023E, struct.pack("<HHHHH", 0x06B6, 0, 0, 64, 0) + b"\0" * 8)  # WINDOW2
    sheet += record(0x000A, b"")

    globals_ = globals_head()
    boundsheet_at = len(globals_)
    globals_ += record(0x0085, struct.pack("<IBB", 0, 0, 0) + struct.pack("<BB", 4, 0) + b"Data")
    globals_ += record(0x01AE, struct.pack("<HH", 1, 0x0401))  # SUPBOOK of this workbook
    path = b"\x01book.xls"
    damaged_name = struct.pack("<HB", 200, 0) + b"Other"
    globals_ += record(0x01AE, struct.pack("<H", 1) + struct.pack("<HB", len(path), 0) + path + damaged_name)
    globals_ += record(0x0017, struct.pack("<H", 2) + struct.pack("<HHH", 0, 0, 0) + struct.pack("<HHH", 1, 0, 0))
    globals_ += record(0x000A, b"")

    stream = bytearray(globals_ + sheet)
    struct.pack_into("<I", stream, boundsheet_at + 4, len(globals_))
    stream += b"\0" * max(0, 4096 - len(stream))
    with open(os.path.join(HERE, "damaged-formulas.xls"), "wb") as f:
        f.write(compound_file([("Workbook", bytes(stream))]))


if __name__ == "__main__":
    main()
