#!/usr/bin/python3
"""Makes truncated-formula.xls: a BIFF8 workbook of one sheet "Data" whose compound file is cut
short inside the last record of its workbook stream, as a copy or a download that stopped early
leaves it. The sheet holds

  A1..A400  the numbers 1 to 400 (NUMBER records)
  B1        =A1*2, stored result 123.456, the last record before the sheet's EOF

and the file ends 9 bytes into B1's FORMULA body (row, column, XF and 3 bytes of the stored
result). The directory still states the stream's whole length: its last sector lies partly past
the end of the file. Read with zeros for the bytes that are not there, B1 would show a number
made of 3 real bytes and 5 zeros.

The whole file is written beside it as truncated-formula-whole.xls, to compare with.

truncated-string-result.xls is the same workbook whose B1 formula (="x"&"y") has a text result:
its STRING record ("xy") follows, and the file ends right before it, so the stream holds the
FORMULA whole and no STRING.

Run with Debian's interpreter: /usr/bin/python3 make_truncated_formula.py (the output is the same
byte for byte on every run).
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Crypto"))
sys.path.insert(0, os.path.join(HERE, "..", "WorkbookFile"))
from cfb import compound_file  # noqa: E402 - the fixture writer of the encryption tests
# The records of a small BIFF8 workbook, as the damaged-formula fixtures write them.
from make_damaged_formulas import bof, globals_head, record  # noqa: E402


def workbook(formula, after):
    """The compound file of the workbook whose sheet ends with formula and the records after it,
    and where the formula's record begins in the file."""
    rows = 400
    sheet = bof(0x0010)
    sheet += record(0x0200, struct.pack("<IIHHH", 0, rows, 0, 2, 0))  # DIMENSIONS A1:B400
    for r in range(rows):
        sheet += record(0x0203, struct.pack("<HHHd", r, 0, 15, float(r + 1)))  # NUMBER
    formula_at = len(sheet)
    sheet += formula + after + record(0x000A, b"")
    globals_ = globals_head()
    boundsheet_at = len(globals_)
    globals_ += record(0x0085, struct.pack("<IBB", 0, 0, 0) + struct.pack("<BB", 4, 0) + b"Data")
    globals_ += record(0x000A, b"")
    stream = bytearray(globals_ + sheet)
    struct.pack_into("<I", stream, boundsheet_at + 4, len(globals_))
    assert len(stream) >= 4096  # no mini stream
    whole = compound_file([("Workbook", bytes(stream))])
    # The stream is the file's last data: its bytes end where the file's do, less the padding of
    # its last sector.
    stream_at = len(whole) - (len(stream) + (-len(stream) % 512))
    assert whole[stream_at:stream_at + len(stream)] == bytes(stream)
    return whole, stream_at + len(globals_) + formula_at


def main():
    tokens = bytes([0x24, 0, 0, 0, 0xC0, 0x1E, 2, 0, 0x05])  # A1*2
    formula = record(0x0006, struct.pack("<HHHdHIH", 0, 1, 15, 123.456, 0, 0, len(tokens)) + tokens)
    whole, formula_at = workbook(formula, b"")
    with open(os.path.join(HERE, "truncated-formula-whole.xls"), "wb") as f:
        f.write(whole)
    with open(os.path.join(HERE, "truncated-formula.xls"), "wb") as f:
        f.write(whole[:formula_at + 4 + 9])

    # ="x"&"y": its result field says text (type 0, 0xFFFF in the last two bytes).
    tokens = bytes([0x17, 1, 0, ord("x"), 0x17, 1, 0, ord("y"), 0x08])
    text_result = struct.pack("<BBBBBBH", 0, 0, 0, 0, 0, 0, 0xFFFF)
    formula = record(0x0006, struct.pack("<HHH", 0, 1, 15) + text_result + struct.pack("<HIH", 0, 0, len(tokens)) + tokens)
    string = record(0x0207, struct.pack("<HB", 2, 0) + b"xy")
    whole, formula_at = workbook(formula, string)
    with open(os.path.join(HERE, "truncated-string-result.xls"), "wb") as f:
        f.write(whole[:formula_at + len(formula)])


if __name__ == "__main__":
    main()
