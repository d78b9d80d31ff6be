#!/usr/bin/python3
"""Makes the undecodable-*.xls workbooks: BIFF8 files written record by record, one sheet "Data",
in each of which one binary formula starts with a token no binary formula holds (ptg 0x1A),
each for another reader of formulas:

  undecodable-name.xls     the defined name Rate (first in the name list) has the bad formula; the
                           name Good (=Data!$A$1) follows it; B1 =Rate*2 (stored 10) and C1 =Good
                           (stored 1) point at them by position
  undecodable-cf.xls       A1:A3 have two conditional-format rules: the first with the bad formula,
                           the second =1=1
  undecodable-cf12.xls     C1:C3 have two rules of the newer kind (CONDFMT12, CF12): the first with the
                           bad formula, the second =1=1
  undecodable-dv.xls       two validations: A1:A3 with the bad formula, B1:B3 between 1 and 9
  undecodable-shrfmla.xls  B1:B3 share the bad formula (stored 2, 3 and the text "three" from the
                           STRING record after B3); C1 =A1+1 (stored 2) does not
  undecodable-array.xls    C1:C2 are an array formula with the bad formula (stored 5 and the text
                           "six"); D1 =A1+1 (stored 2)
  undecodable-cce.xls      B1 is a FORMULA whose token length runs 200 bytes past its record
                           (stored 7); C1 =A1+1 (stored 2)
  undecodable-all.xls      all of the above but the last in one workbook: the name's cells in row 1,
                           the shared formula in rows 4 to 6, the array formula in rows 7 and 8

Every sheet holds A1:A3 = 1, 2, 3 and the text "after" in E1, read after everything else.

Run with Debian's interpreter: /usr/bin/python3 make_undecodable_formulas.py
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Crypto"))
sys.path.insert(0, HERE)
from cfb import compound_file  # noqa: E402 - the fixture writer of the encryption tests
from make_damaged_formulas import (bof, globals_head, number_result, record, text_result,  # noqa: E402
                                   unicode_string)

BAD = bytes([0x1A, 0, 0, 0, 0])  # the token the decoder cannot read, then a few bytes of nothing
A1_PLUS_1 = bytes([0x24, 0, 0, 0, 0xC0, 0x1E, 1, 0, 0x03])  # ptgRef A1 (relative), ptgInt 1, ptgAdd


def formula(row, col, result, tokens, options=0, cce=None):
    cce = len(tokens) if cce is None else cce
    return record(0x0006, struct.pack("<HHH", row, col, 15) + result + struct.pack("<HIH", options, 0, cce) + tokens)


def exp(row, col):
    return bytes([0x01]) + struct.pack("<HH", row, col)


def string(text):
    return record(0x0207, unicode_string(text))


def name(text, tokens):
    head = struct.pack("<HBBHHHBBBB", 0, 0, len(text), len(tokens), 0, 0, 0, 0, 0, 0)
    return record(0x0018, head + b"\0" + text.encode("latin-1") + tokens)


def ranges(*refs):
    return struct.pack("<H", len(refs)) + b"".join(struct.pack("<HHHH", *r) for r in refs)


# Each piece: (names, cell records, feature records), its cells from row r on. Names are (text,
# tokens) in list order.

def piece_name(r=0):
    good = bytes([0x3A]) + struct.pack("<HHH", 0, 0, 0)  # ptgRef3d Data!$A$1 through EXTERNSHEET 0
    rate_times_2 = bytes([0x23]) + struct.pack("<HH", 1, 0) + bytes([0x1E, 2, 0, 0x05])
    cells = formula(r, 1, number_result(10.0), rate_times_2)
    cells += formula(r, 2, number_result(1.0), bytes([0x23]) + struct.pack("<HH", 2, 0))
    return [("Rate", BAD), ("Good", good)], cells, b""


def piece_cf(r=0):
    dxfn = struct.pack("<IH", 0x003FFFFF, 0)  # nothing the rule sets
    one_equals_one = bytes([0x1E, 1, 0, 0x1E, 1, 0, 0x0B])
    recs = record(0x01B0, struct.pack("<HHHHHH", 2, 1 << 1, 0, 2, 0, 0) + ranges((0, 2, 0, 0)))
    recs += record(0x01B1, struct.pack("<BBHH", 2, 0, len(BAD), 0) + dxfn + BAD)
    recs += record(0x01B1, struct.pack("<BBHH", 2, 0, len(one_equals_one), 0) + dxfn + one_equals_one)
    return [], b"", recs


def cf12_rule(tokens):
    frt = struct.pack("<HH", 0x087A, 0) + b"\0" * 8
    body = frt + struct.pack("<BBHH", 2, 0, len(tokens), 0) + struct.pack("<IH", 0, 0) + tokens
    body += struct.pack("<H", 0) + struct.pack("<BHHB", 0, 1, 0, 16) + b"\0" * 16
    return record(0x087A, body)


def piece_cf12(r=0):
    frt = struct.pack("<HH", 0x0879, 0) + b"\0" * 8
    block = struct.pack("<HHHHHH", 2, 2 << 1, 0, 2, 2, 2) + ranges((0, 2, 2, 2))
    recs = record(0x0879, frt + block) + cf12_rule(BAD) + cf12_rule(bytes([0x1E, 1, 0, 0x1E, 1, 0, 0x0B]))
    return [], b"", recs


def dv(flags, tokens1, tokens2, *refs):
    empty = struct.pack("<HB", 1, 0) + b"\0"
    body = struct.pack("<I", flags) + empty * 4
    body += struct.pack("<HH", len(tokens1), 0) + tokens1 + struct.pack("<HH", len(tokens2), 0) + tokens2
    return record(0x01BE, body + ranges(*refs))


def piece_dv(r=0):
    recs = record(0x01B2, struct.pack("<HIIII", 0, 0, 0, 0xFFFFFFFF, 2))
    whole_number = 0x01 | 0x100  # whole number, blanks allowed, operator between
    recs += dv(whole_number, BAD, bytes([0x1E, 9, 0]), (0, 2, 0, 0))
    recs += dv(whole_number, bytes([0x1E, 1, 0]), bytes([0x1E, 9, 0]), (0, 2, 1, 1))
    return [], b"", recs


def piece_shrfmla(r=0):
    cells = formula(r, 1, number_result(2.0), exp(r, 1), options=0x0008)
    cells += record(0x04BC, struct.pack("<HHBBBBH", r, r + 2, 1, 1, 0, 3, len(BAD)) + BAD)
    cells += formula(r + 1, 1, number_result(3.0), exp(r, 1), options=0x0008)
    cells += formula(r + 2, 1, text_result(), exp(r, 1), options=0x0008)
    cells += string("three")
    cells += formula(r, 2, number_result(2.0), A1_PLUS_1)
    return [], cells, b""


def piece_array(r=0):
    cells = formula(r, 3, number_result(2.0), A1_PLUS_1)
    cells += formula(r, 2, number_result(5.0), exp(r, 2))
    cells += record(0x0221, struct.pack("<HHBBHIH", r, r + 1, 2, 2, 0, 0, len(BAD)) + BAD)
    cells += formula(r + 1, 2, text_result(), exp(r, 2))
    cells += string("six")
    return [], cells, b""


def piece_cce(r=0):
    cells = formula(r, 1, number_result(7.0), A1_PLUS_1, cce=len(A1_PLUS_1) + 200)
    cells += formula(r, 2, number_result(2.0), A1_PLUS_1)
    return [], cells, b""


def workbook(pieces):
    names = [n for p in pieces for n in p[0]]
    cells = b"".join(p[1] for p in pieces)
    features = b"".join(p[2] for p in pieces)
    sheet = bof(0x0010)
    sheet += record(0x0200, struct.pack("<IIHHH", 0, 8, 0, 5, 0))  # DIMENSIONS A1:E8
    for row in range(3):
        sheet += record(0x0203, struct.pack("<HHHd", row, 0, 15, row + 1.0))  # NUMBER A1:A3
    sheet += cells
    sheet += record(0x0204, struct.pack("<HHH", 0, 4, 15) + unicode_string("after"))  # LABEL E1
    sheet += record(0x023E, struct.pack("<HHHHH", 0x06B6, 0, 0, 64, 0) + b"\0" * 8)  # WINDOW2
    sheet += features
    sheet += record(0x000A, b"")

    globals_ = globals_head()
    boundsheet_at = len(globals_)
    globals_ += record(0x0085, struct.pack("<IBB", 0, 0, 0) + struct.pack("<BB", 4, 0) + b"Data")
    globals_ += record(0x01AE, struct.pack("<HH", 1, 0x0401))  # SUPBOOK of this workbook
    globals_ += record(0x0017, struct.pack("<H", 1) + struct.pack("<HHH", 0, 0, 0))  # EXTERNSHEET Data
    for text, tokens in names:
        globals_ += name(text, tokens)
    globals_ += record(0x000A, b"")

    stream = bytearray(globals_ + sheet)
    struct.pack_into("<I", stream, boundsheet_at + 4, len(globals_))
    stream += b"\0" * max(0, 4096 - len(stream))
    return compound_file([("Workbook", bytes(stream))])


FILES = {
    "name": [piece_name()],
    "cf": [piece_cf()],
    "cf12": [piece_cf12()],
    "dv": [piece_dv()],
    "shrfmla": [piece_shrfmla()],
    "array": [piece_array()],
    "cce": [piece_cce()],
}


def main():
    FILES["all"] = [piece_name(0), piece_shrfmla(3), piece_array(6), piece_cf(), piece_cf12(), piece_dv()]
    for key, pieces in FILES.items():
        with open(os.path.join(HERE, "undecodable-%s.xls" % key), "wb") as f:
            f.write(workbook(pieces))


if __name__ == "__main__":
    main()
